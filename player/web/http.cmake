# The WinInet request routine and the WinHTTP download object (Windows) and their header, URL
# and cookie text routines (every configuration).
set(WEB_HTTP_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(web_http_text STATIC ${WEB_HTTP_DIR}/http_text.cpp)
target_link_libraries(web_http_text PUBLIC web_text web_charset)

project_test(NAME web_http_text_tests
  SOURCES ${WEB_HTTP_DIR}/tests/http_text_tests.cpp
  LIBS web_http_text)

project_fuzzer(NAME http_text_fuzzer
  SOURCES ${WEB_HTTP_DIR}/tests/http_text_fuzzer.cpp
  LIBS web_http_text
  CORPUS ${WEB_HTTP_DIR}/tests/http_text_corpus)

if(WINDOWS_BUILD)
  add_library(web_http STATIC ${WEB_HTTP_DIR}/http.cpp)
  target_link_libraries(web_http PUBLIC web_http_text wininet gui)

  add_library(web_http_com STATIC ${WEB_HTTP_DIR}/http_com.cpp)
  target_link_libraries(web_http_com PUBLIC web_http web_system web_charset)

  if(BUILD_TESTING)
    # One local server (tools/fixtures/http_server.py) for every request test, started before
    # the first and stopped after the last; the tests read its ports from the state folder.
    find_program(PYTHON3_PROGRAM python3 REQUIRED)
    set(http_fixture_state ${CMAKE_CURRENT_BINARY_DIR}/http_fixture)
    set(http_server ${CMAKE_SOURCE_DIR}/tools/fixtures/http_server.py)
    add_test(NAME web_http_server_start
      COMMAND ${PYTHON3_PROGRAM} ${http_server} start ${http_fixture_state})
    add_test(NAME web_http_server_stop
      COMMAND ${PYTHON3_PROGRAM} ${http_server} stop ${http_fixture_state})
    set_tests_properties(web_http_server_start PROPERTIES FIXTURES_SETUP web_http_server)
    set_tests_properties(web_http_server_stop PROPERTIES FIXTURES_CLEANUP web_http_server)

    project_test(NAME web_http_tests
      SOURCES ${WEB_HTTP_DIR}/tests/http_request_tests.cpp
      LIBS web_http web_charset
      PROPERTIES FIXTURES_REQUIRED web_http_server)
    project_test(NAME web_http_proxy_tests
      SOURCES ${WEB_HTTP_DIR}/tests/http_proxy_tests.cpp
      LIBS web_http
      PROPERTIES FIXTURES_REQUIRED web_http_server)
    project_test(NAME web_http_com_tests
      SOURCES ${WEB_HTTP_DIR}/tests/http_com_tests.cpp
      LIBS web_http_com web_json
      PROPERTIES FIXTURES_REQUIRED web_http_server)
    foreach(exe web_http_tests web_http_proxy_tests web_http_com_tests)
      target_compile_definitions(${exe} PRIVATE HTTP_FIXTURE_STATE_DIR="${http_fixture_state}")
      target_link_libraries(${exe} PRIVATE crypt32 ws2_32)
    endforeach()
  endif()

  add_library(web_winhttp_session STATIC ${WEB_HTTP_DIR}/winhttp_session.cpp)
  target_link_libraries(web_winhttp_session PUBLIC web_http_text web_codepage winhttp)

  if(BUILD_TESTING)
    # One local update and download service (tools/fixtures/update_service.py) for every test
    # that talks to it, the download object's and the update's, started before the first and
    # stopped after the last.
    set(UPDATE_SERVICE_STATE ${CMAKE_BINARY_DIR}/update_service CACHE INTERNAL "State folder of the update service fixture")
    set(update_service ${CMAKE_SOURCE_DIR}/tools/fixtures/update_service.py)
    add_test(NAME update_service_start COMMAND ${PYTHON3_PROGRAM} ${update_service} start ${UPDATE_SERVICE_STATE})
    add_test(NAME update_service_stop COMMAND ${PYTHON3_PROGRAM} ${update_service} stop ${UPDATE_SERVICE_STATE})
    set_tests_properties(update_service_start PROPERTIES FIXTURES_SETUP update_service)
    set_tests_properties(update_service_stop PROPERTIES FIXTURES_CLEANUP update_service)

    project_test(NAME web_winhttp_session_tests
      SOURCES ${WEB_HTTP_DIR}/tests/winhttp_session_tests.cpp
      LIBS web_winhttp_session web_json crypt32 ws2_32
      PROPERTIES FIXTURES_REQUIRED update_service)
    target_compile_definitions(web_winhttp_session_tests PRIVATE UPDATE_SERVICE_STATE_DIR="${UPDATE_SERVICE_STATE}")
  endif()
endif()
