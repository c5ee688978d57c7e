# Opening media, the playback controls and the log window; with their tests against a real main
# window and the stand-in engine library.
set(CONTROLS_APP_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT WINDOWS_BUILD OR NOT TARGET player_app)
  return()
endif()

target_sources(player_app PRIVATE
  ${CONTROLS_APP_DIR}/controls.cpp
  ${CONTROLS_APP_DIR}/log_window.cpp)

project_test(NAME controls_tests
  SOURCES ${CONTROLS_APP_DIR}/tests/controls_title_tests.cpp
          ${CONTROLS_APP_DIR}/tests/controls_open_tests.cpp
          ${CONTROLS_APP_DIR}/tests/controls_seek_tests.cpp
          ${CONTROLS_APP_DIR}/tests/controls_option_tests.cpp
          ${CONTROLS_APP_DIR}/tests/log_window_tests.cpp
  LIBS player_app aplayer_stand_in)

# Every volume change writes the settings file beside the program.
project_test(NAME controls_volume_tests
  SOURCES ${CONTROLS_APP_DIR}/tests/controls_volume_tests.cpp
  LIBS player_app aplayer_stand_in
  PROPERTIES RESOURCE_LOCK player_settings)
