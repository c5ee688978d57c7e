# Text routines (every configuration) and the Windows file, COM, window and regular-expression
# routines.
set(WEB_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(web_text STATIC ${WEB_DIR}/text.cpp)
target_include_directories(web_text PUBLIC ${WEB_DIR})

project_test(NAME web_text_tests
  SOURCES ${WEB_DIR}/tests/text_search_tests.cpp
          ${WEB_DIR}/tests/text_cut_tests.cpp
          ${WEB_DIR}/tests/text_replace_tests.cpp
          ${WEB_DIR}/tests/text_format_tests.cpp
  LIBS web_text)

project_fuzzer(NAME text_fuzzer
  SOURCES ${WEB_DIR}/tests/text_fuzzer.cpp
  LIBS web_text
  CORPUS ${WEB_DIR}/tests/text_corpus)
