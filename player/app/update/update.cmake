# The update's Windows part: the service client, the file digests and paths on disk,
# UpdateCheckWindow's handlers and the self-update, all in player_app.
set(UPDATE_DIR ${CMAKE_CURRENT_LIST_DIR})

target_sources(player_app PRIVATE
  ${UPDATE_DIR}/self_update.cpp
  ${UPDATE_DIR}/update_client.cpp
  ${UPDATE_DIR}/update_files.cpp
  ${UPDATE_DIR}/update_window.cpp
  ${APP_DIR}/update_picture_data.cpp)
target_link_libraries(player_app PUBLIC update_rules web_http_com web_winhttp_session advapi32)

if(BUILD_TESTING)
  # The update service fixture is registered with the web layer's fixtures.
  set(update_service_state ${UPDATE_SERVICE_STATE})

  project_test(NAME update_client_tests
    SOURCES ${UPDATE_DIR}/tests/update_client_tests.cpp
    LIBS player_app crypt32
    PROPERTIES FIXTURES_REQUIRED update_service)
  target_compile_definitions(update_client_tests PRIVATE UPDATE_SERVICE_STATE_DIR="${update_service_state}")
endif()

if(BUILD_TESTING)
  project_test(NAME self_update_tests
    SOURCES ${UPDATE_DIR}/tests/self_update_tests.cpp
    LIBS player_app crypt32 comctl32
    PROPERTIES FIXTURES_REQUIRED update_service)
  target_compile_definitions(self_update_tests PRIVATE UPDATE_SERVICE_STATE_DIR="${update_service_state}")
endif()

if(BUILD_TESTING)
  project_test(NAME update_process_tests
    SOURCES ${UPDATE_DIR}/tests/update_process_tests.cpp
    LIBS player_app crypt32
    DEPENDS player aplayer_stand_in
    PROPERTIES FIXTURES_REQUIRED update_service)
  target_compile_definitions(update_process_tests PRIVATE UPDATE_SERVICE_STATE_DIR="${update_service_state}")
endif()

if(BUILD_TESTING)
  project_test(NAME update_input_tests
    SOURCES ${UPDATE_DIR}/tests/update_input_tests.cpp
    LIBS player_app crypt32
    DEPENDS player aplayer_stand_in
    # The clicks and keys go to whatever window is in front: no other test's window may be there.
    PROPERTIES FIXTURES_REQUIRED update_service RUN_SERIAL TRUE)
  target_compile_definitions(update_input_tests PRIVATE UPDATE_SERVICE_STATE_DIR="${update_service_state}")
endif()

if(BUILD_TESTING)
  project_test(NAME self_update_process_tests
    SOURCES ${UPDATE_DIR}/tests/self_update_process_tests.cpp
    LIBS player_app crypt32
    DEPENDS player aplayer_stand_in
    PROPERTIES FIXTURES_REQUIRED update_service TIMEOUT 900)
  target_compile_definitions(self_update_process_tests PRIVATE UPDATE_SERVICE_STATE_DIR="${update_service_state}")
endif()

if(BUILD_TESTING)
  project_test(NAME update_screenshot_tests
    SOURCES ${UPDATE_DIR}/tests/update_screenshot_tests.cpp
    LIBS player_app crypt32
    DEPENDS player aplayer_stand_in
    # The shot is of the whole shared display: no other test's window may be on it.
    PROPERTIES FIXTURES_REQUIRED update_service RUN_SERIAL TRUE)
  target_compile_definitions(update_screenshot_tests PRIVATE
    UPDATE_SERVICE_STATE_DIR="${update_service_state}" SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
