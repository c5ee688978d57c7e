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
          ${WEB_DIR}/tests/text_split_tests.cpp
  LIBS web_text)

project_fuzzer(NAME text_fuzzer
  SOURCES ${WEB_DIR}/tests/text_fuzzer.cpp
  LIBS web_text
  CORPUS ${WEB_DIR}/tests/text_corpus)

if(WINDOWS_BUILD)
  add_library(web_system STATIC
    ${WEB_DIR}/system.cpp
    ${WEB_DIR}/automation.cpp
    ${WEB_DIR}/regex_matcher.cpp)
  target_include_directories(web_system PUBLIC ${WEB_DIR})
  target_link_libraries(web_system PUBLIC web_text web_codepage shlwapi ole32 oleaut32 uuid user32)

  project_test(NAME web_system_tests
    SOURCES ${WEB_DIR}/tests/file_routine_tests.cpp
            ${WEB_DIR}/tests/com_window_tests.cpp
            ${WEB_DIR}/tests/automation_tests.cpp
            ${WEB_DIR}/tests/regex_matcher_tests.cpp
    LIBS web_system)
endif()
