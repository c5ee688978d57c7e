# The playback path's portable parts around the parser: the output pins' stream handlers and the
# stream clocks the parser times its payloads with. Built into the parser library so that the
# filter DLL and the native tests share them.
target_sources(mpeg_parser PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stream_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_clock_engine.cpp)

if(BUILD_TESTING)
  project_test(NAME mpeg_playback_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/stream_handler_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/stream_clock_engine_tests.cpp
    LIBS mpeg_parser)
  if(TARGET mpeg_playback_tests AND TARGET mpeg_tsdemux_fixtures)
    add_dependencies(mpeg_playback_tests mpeg_tsdemux_fixtures)
  endif()
endif()

project_fuzzer(NAME handler_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/handler_fuzzer.cpp
  LIBS mpeg_parser
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/handler_corpus)
