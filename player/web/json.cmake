# JSON documents (every configuration), their tests, fuzz target and benchmark.
set(WEB_DIR ${CMAKE_CURRENT_LIST_DIR})

# Callers include "player/web/json.h"; the code-page seam stays an inner detail.
add_library(web_json STATIC ${WEB_DIR}/json.cpp)
target_link_libraries(web_json PRIVATE web_codepage)

project_test(NAME web_json_tests
  SOURCES ${WEB_DIR}/tests/json_parse_tests.cpp
          ${WEB_DIR}/tests/json_path_tests.cpp
          ${WEB_DIR}/tests/json_write_tests.cpp
          ${WEB_DIR}/tests/json_number_tests.cpp
          ${WEB_DIR}/tests/json_hostile_input_tests.cpp
  LIBS web_json)

project_fuzzer(NAME json_fuzzer
  SOURCES ${WEB_DIR}/tests/json_fuzzer.cpp
  LIBS web_json
  CORPUS ${WEB_DIR}/tests/json_corpus)

# Compared with two widely used parsers from the system's packages.
project_benchmark(NAME json_benchmark
  SOURCES ${WEB_DIR}/tests/json_benchmark.cpp
  LIBS web_json)
