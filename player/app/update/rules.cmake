# The update's portable part: the service's replies, the path rules and the self-update's texts
# (every configuration, tested natively under the sanitizers; the replies and paths fuzzed).
set(UPDATE_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(update_rules STATIC
  ${UPDATE_DIR}/update_reply.cpp
  ${UPDATE_DIR}/update_paths.cpp
  ${UPDATE_DIR}/self_update_text.cpp)
target_link_libraries(update_rules PUBLIC web_json web_charset web_http_text web_text)

project_test(NAME update_rules_tests
  SOURCES ${UPDATE_DIR}/tests/update_reply_tests.cpp
          ${UPDATE_DIR}/tests/update_paths_tests.cpp
          ${UPDATE_DIR}/tests/self_update_text_tests.cpp
  LIBS update_rules)

project_fuzzer(NAME update_reply_fuzzer
  SOURCES ${UPDATE_DIR}/tests/update_reply_fuzzer.cpp
  LIBS update_rules
  CORPUS ${UPDATE_DIR}/tests/reply_corpus)
