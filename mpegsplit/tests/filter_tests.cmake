# Tests of the splitter filter's COM side (run under Wine).
if(NOT BUILD_TESTING)
  return()
endif()
project_test(NAME mpeg_filter_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ring_allocator_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pull_graph_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filter_settings_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filter_object_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_server_tests.cpp
  LIBS mpeg_filter dshow_testkit)
# The server tests load the DLL from beside the test program.
if(TARGET mpeg_filter_tests)
  add_dependencies(mpeg_filter_tests mpegsplit)
endif()
