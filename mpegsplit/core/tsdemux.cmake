# Transport-stream demultiplexer, stream clocks and time arithmetic: portable code without any
# Windows API, built into the filter DLL and natively (sanitizers, fuzz targets, benchmark).
add_library(mpeg_tsdemux STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ts_demux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_clock.cpp)
target_include_directories(mpeg_tsdemux PUBLIC ${CMAKE_SOURCE_DIR})

if(BUILD_TESTING)
  # Real streams are made by ffmpeg at build time, next to the test programs (their working
  # directory), so nothing large is checked in.
  set(TSDEMUX_FIXTURES ${CMAKE_BINARY_DIR}/bin/fixtures/ts)
  set(TSDEMUX_FIXTURE_SCRIPT ${CMAKE_SOURCE_DIR}/tools/fixtures/make_streams.sh)
  add_custom_command(
    OUTPUT ${TSDEMUX_FIXTURES}/av.ts ${TSDEMUX_FIXTURES}/programs.ts ${TSDEMUX_FIXTURES}/wrap.ts ${TSDEMUX_FIXTURES}/programs_wrap.ts
           ${TSDEMUX_FIXTURES}/av.m2v ${TSDEMUX_FIXTURES}/av.mp2 ${TSDEMUX_FIXTURES}/av.ac3
    COMMAND ${TSDEMUX_FIXTURE_SCRIPT} ${TSDEMUX_FIXTURES}
    DEPENDS ${TSDEMUX_FIXTURE_SCRIPT}
    COMMENT "Making transport-stream fixtures with ffmpeg")
  add_custom_target(mpeg_tsdemux_fixtures ALL DEPENDS ${TSDEMUX_FIXTURES}/av.ts)

  project_test(NAME mpeg_tsdemux_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/ts_real_stream_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/ts_packet_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/ts_psi_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/ts_pes_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/stream_clock_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/media_time_tests.cpp
    LIBS mpeg_tsdemux
    DEPENDS mpeg_tsdemux_fixtures)
endif()

project_fuzzer(NAME ts_demux_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/ts_demux_fuzzer.cpp
  LIBS mpeg_tsdemux
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/ts_demux_corpus)
# The clock engine lives in the parser library.
project_fuzzer(NAME stream_clock_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/stream_clock_fuzzer.cpp
  LIBS mpeg_parser
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/stream_clock_corpus)

project_benchmark(NAME ts_demux_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/ts_demux_benchmark.cpp
  LIBS mpeg_tsdemux)

# The peer and the limits the demultiplexer's figures are read against, over the system's
# libavformat: only in the benchmark configuration, the one that needs its packages. The target is
# global: the seek benchmark in the framework's directory links it too.
if(BENCH_BUILD)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil)
  project_benchmark(NAME ts_peer_benchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/ts_peer_benchmark.cpp
    LIBS PkgConfig::LIBAV)
endif()
