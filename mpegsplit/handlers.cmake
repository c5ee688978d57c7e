# The output pins' stream handlers: portable, built into the parser library so that the filter
# DLL and the native tests share them.
target_sources(mpeg_parser PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stream_handlers.cpp)

if(BUILD_TESTING)
  project_test(NAME mpeg_handler_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/stream_handler_tests.cpp
    LIBS mpeg_parser)
  if(TARGET mpeg_handler_tests AND TARGET mpeg_tsdemux_fixtures)
    add_dependencies(mpeg_handler_tests mpeg_tsdemux_fixtures)
  endif()
endif()
