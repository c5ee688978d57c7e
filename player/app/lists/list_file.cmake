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

# List files at hostile sizes within a 32-bit program's 2 GiB of address space, checked with
# `ulimit -v`; the sanitizers reserve far more than that, so this probe is built without them.
if(NATIVE_BUILD AND BUILD_TESTING AND NOT FUZZ_BUILD)
  add_executable(list_file_memory_probe
    ${LISTS_DIR}/tests/list_file_memory_probe.cpp
    ${LISTS_DIR}/list_file.cpp
    ${LISTS_DIR}/duplicate_search.cpp
    $<TARGET_PROPERTY:web_text,SOURCES>
    $<TARGET_PROPERTY:web_charset,SOURCES>
    $<TARGET_PROPERTY:web_codepage,SOURCES>)
  target_include_directories(list_file_memory_probe PRIVATE ${CMAKE_SOURCE_DIR}/player/web)
  target_compile_options(list_file_memory_probe PRIVATE -fno-sanitize=all -O2)
  target_link_options(list_file_memory_probe PRIVATE -fno-sanitize=all)
  add_test(NAME list_file.hostile_sizes_in_2_gib
    COMMAND sh -c "ulimit -v 2097152 && exec \"$0\"" $<TARGET_FILE:list_file_memory_probe>)
  set_tests_properties(list_file.hostile_sizes_in_2_gib PROPERTIES TIMEOUT 300)
endif()
