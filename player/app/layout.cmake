# Display modes and the main window's layout arithmetic, with their tests: the layout table,
# the mode entries on a real main window, and screenshots of the window in each mode.
set(LAYOUT_APP_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT WINDOWS_BUILD OR NOT TARGET player_app)
  return()
endif()

target_sources(player_app PRIVATE ${LAYOUT_APP_DIR}/display_layout.cpp)

# Start-up reads the settings files beside the test program.
project_test(NAME layout_tests
  SOURCES ${LAYOUT_APP_DIR}/tests/layout_table_tests.cpp
          ${LAYOUT_APP_DIR}/tests/layout_mode_tests.cpp
  LIBS player_app
  DEPENDS aplayer_stand_in
  PROPERTIES RESOURCE_LOCK player_settings)

# The screenshots take their own window's pixels, so other windows on the shared display cannot
# spoil them. Start-up reads the window's size from the settings file beside the test program,
# which the settings tests write: one lock keeps them apart, and the full-screen shots too. (A
# test holds a single resource: a list of them would reach ctest cut to its first.)
project_test(NAME layout_screenshot_tests
  SOURCES ${LAYOUT_APP_DIR}/tests/layout_screenshot_tests.cpp
  LIBS player_app
  DEPENDS aplayer_stand_in
  PROPERTIES RESOURCE_LOCK player_settings)
