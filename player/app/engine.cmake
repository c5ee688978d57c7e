# The playback-engine wrapper, what the main window does with the engine's events, and the
# program log; with their tests against the stand-in engine library.
set(ENGINE_APP_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT WINDOWS_BUILD OR NOT TARGET player_app)
  return()
endif()

target_sources(player_app PRIVATE
  ${ENGINE_APP_DIR}/player_engine.cpp
  ${ENGINE_APP_DIR}/engine_events.cpp
  ${ENGINE_APP_DIR}/log.cpp)
target_link_libraries(player_app PUBLIC gui web_text web_json)
# The engine is loaded by name at run time; building the stand-in with the program puts it
# beside player.exe.
add_dependencies(player_app aplayer_stand_in)

project_test(NAME engine_tests
  SOURCES ${ENGINE_APP_DIR}/tests/engine_wrapper_tests.cpp
          ${ENGINE_APP_DIR}/tests/engine_state_tests.cpp
          ${ENGINE_APP_DIR}/tests/engine_hint_tests.cpp
          ${ENGINE_APP_DIR}/tests/engine_mouse_tests.cpp
          ${ENGINE_APP_DIR}/tests/log_line_tests.cpp
  LIBS player_app aplayer_stand_in)
