# The media lists' portable side: the list-file text and its import, the edit window's lines and
# the joined text of duplicate removal; with its tests (every configuration) and fuzz target.
set(LISTS_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(media_list_files STATIC ${LISTS_DIR}/list_file.cpp ${LISTS_DIR}/duplicate_search.cpp)
target_link_libraries(media_list_files PUBLIC web_charset web_text)

project_test(NAME list_file_tests
  SOURCES ${LISTS_DIR}/tests/list_file_tests.cpp
  LIBS media_list_files)

project_fuzzer(NAME list_file_fuzzer
  SOURCES ${LISTS_DIR}/tests/list_file_fuzzer.cpp
  LIBS media_list_files
  CORPUS ${LISTS_DIR}/tests/list_file_corpus)
