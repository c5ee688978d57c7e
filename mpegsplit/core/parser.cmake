# The playback path's MPEG parser: portable code built in every configuration (into the filter
# DLL and natively with the sanitizers, the fuzzer and the benchmark).
add_library(mpeg_parser STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mpeg_headers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpeg_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload_reader.cpp)
target_include_directories(mpeg_parser PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mpeg_parser PUBLIC mpeg_tsdemux)

if(BUILD_TESTING)
  # Program streams and bare video are made by ffmpeg at build time next to the test programs;
  # the transport streams come from the demultiplexer's fixtures.
  set(PARSER_FIXTURES ${CMAKE_BINARY_DIR}/bin/fixtures/parser)
  set(PARSER_FIXTURE_SCRIPT ${CMAKE_SOURCE_DIR}/tools/fixtures/make_parser_streams.sh)
  add_custom_command(
    OUTPUT ${PARSER_FIXTURES}/dvd.vob ${PARSER_FIXTURES}/dvd_late.vob ${PARSER_FIXTURES}/mpeg1.mpg ${PARSER_FIXTURES}/bframes.vob
           ${PARSER_FIXTURES}/bframes_low.vob ${PARSER_FIXTURES}/bframes_ntsc.vob ${PARSER_FIXTURES}/es1.m1v
           ${PARSER_FIXTURES}/es2.m2v
    COMMAND ${PARSER_FIXTURE_SCRIPT} ${PARSER_FIXTURES}
    DEPENDS ${PARSER_FIXTURE_SCRIPT}
    COMMENT "Making program-stream fixtures with ffmpeg")
  add_custom_target(mpeg_parser_fixtures ALL DEPENDS ${PARSER_FIXTURES}/dvd.vob)

  project_test(NAME mpeg_parser_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/parser_header_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/parser_stream_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/parser_real_stream_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/payload_reader_tests.cpp
    LIBS mpeg_parser
    DEPENDS mpeg_parser_fixtures)
  if(TARGET mpeg_parser_tests AND TARGET mpeg_tsdemux_fixtures)
    add_dependencies(mpeg_parser_tests mpeg_tsdemux_fixtures)
  endif()
endif()

project_fuzzer(NAME parser_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/parser_fuzzer.cpp
  LIBS mpeg_parser
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/parser_corpus)

project_benchmark(NAME parser_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/parser_benchmark.cpp
  LIBS mpeg_parser)
