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
  # update_test(NAME name [PROGRAM] [PROPERTIES ...] [DEFINITIONS ...]): a test of tests/NAME.cpp
  # against the update service fixture (registered with the web layer's fixtures), which it finds
  # by its state folder; with PROGRAM it runs player.exe and the stand-in engine.
  function(update_test)
    cmake_parse_arguments(U "PROGRAM" "NAME" "LIBS;PROPERTIES;DEFINITIONS" ${ARGN})
    if(U_PROGRAM)
      set(depends DEPENDS player aplayer_stand_in)
    endif()
    project_test(NAME ${U_NAME}
      SOURCES ${UPDATE_DIR}/tests/${U_NAME}.cpp
      LIBS player_app crypt32 ${U_LIBS}
      ${depends}
      PROPERTIES FIXTURES_REQUIRED update_service ${U_PROPERTIES})
    target_compile_definitions(${U_NAME} PRIVATE UPDATE_SERVICE_STATE_DIR="${UPDATE_SERVICE_STATE}" ${U_DEFINITIONS})
  endfunction()

  update_test(NAME update_client_tests)
  update_test(NAME self_update_tests LIBS comctl32)
  update_test(NAME update_process_tests PROGRAM)
  # The clicks and keys go to whatever window is in front: no other test's window may be there.
  update_test(NAME update_input_tests PROGRAM PROPERTIES RUN_SERIAL TRUE)
  update_test(NAME self_update_process_tests PROGRAM PROPERTIES TIMEOUT 900)
  # The shot is of the whole shared display: no other test's window may be on it.
  update_test(NAME update_screenshot_tests PROGRAM PROPERTIES RUN_SERIAL TRUE
    DEFINITIONS SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
endif()
