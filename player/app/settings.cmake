# Settings (start-up's reading and SettingsWindow), the hot keys and the picture menu's
# secondary windows; with their tests on the started program and the stand-in engine. The
# settings tests write the settings and list files beside the test program.
set(SETTINGS_APP_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT WINDOWS_BUILD OR NOT TARGET player_app)
  return()
endif()

project_test(NAME settings_tests
  SOURCES ${SETTINGS_APP_DIR}/tests/settings_tests.cpp
          ${SETTINGS_APP_DIR}/tests/settings_window_tests.cpp
  LIBS player_app aplayer_stand_in
  PROPERTIES RESOURCE_LOCK player_settings)

project_test(NAME secondary_window_tests
  SOURCES ${SETTINGS_APP_DIR}/tests/secondary_window_tests.cpp
  LIBS player_app aplayer_stand_in
  PROPERTIES RESOURCE_LOCK player_settings)

# The hot keys go through the whole desktop's keyboard and focus: nothing else may run meanwhile.
if(BUILD_TESTING)
  add_executable(key_sender ${SETTINGS_APP_DIR}/tests/key_sender.cpp)
  project_test(NAME hot_key_tests
    SOURCES ${SETTINGS_APP_DIR}/tests/hot_key_tests.cpp
    LIBS player_app aplayer_stand_in
    DEPENDS key_sender
    PROPERTIES RUN_SERIAL TRUE)
endif()

# player.exe in a scratch folder, driven from outside through its windows on the shared display.
project_test(NAME settings_process_tests
  SOURCES ${SETTINGS_APP_DIR}/tests/settings_process_tests.cpp
  LIBS player_app
  DEPENDS player aplayer_stand_in
  PROPERTIES RUN_SERIAL TRUE)
