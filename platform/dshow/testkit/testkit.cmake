# Test filters on the base classes: a memory-backed IAsyncReader source and a recording sink.
if(NOT BUILD_TESTING)
  return()
endif()
add_library(dshow_testkit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/memory_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recording_sink.cpp)
target_link_libraries(dshow_testkit PUBLIC dshow_base)

project_test(NAME dshow_base_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../tests/base_classes_tests.cpp
  LIBS dshow_testkit)
