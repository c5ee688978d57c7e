# The media lists on a real main window with the stand-in engine: the lists' handlers, their
# files, and MediaEditWindow. The tests write the list files beside the test program.
set(LISTS_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT WINDOWS_BUILD OR NOT TARGET player_app)
  return()
endif()

project_test(NAME media_lists_tests
  SOURCES ${LISTS_DIR}/tests/media_lists_tests.cpp
          ${LISTS_DIR}/tests/media_edit_window_tests.cpp
  LIBS player_app aplayer_stand_in
  PROPERTIES RESOURCE_LOCK player_settings)

# player.exe in a scratch folder over stored list files, its lists' menus driven from outside
# on the shared display; also in program folders of long paths, of them a random family that
# tools/fixtures/long_program_folders.py makes (a fixed seed: the same folders every build).
project_test(NAME media_lists_process_tests
  SOURCES ${LISTS_DIR}/tests/list_files_process_tests.cpp
  LIBS player_app
  DEPENDS player aplayer_stand_in
  PROPERTIES RUN_SERIAL TRUE)
if(TARGET media_lists_process_tests)
  find_program(PYTHON3_PROGRAM python3 REQUIRED)
  set(long_folders_script ${CMAKE_SOURCE_DIR}/tools/fixtures/long_program_folders.py)
  set(long_folders ${CMAKE_CURRENT_BINARY_DIR}/long_program_folders.txt)
  add_custom_command(OUTPUT ${long_folders}
    COMMAND ${PYTHON3_PROGRAM} ${long_folders_script} ${long_folders} --seed 1 --count 10
    DEPENDS ${long_folders_script})
  add_custom_target(long_program_folders DEPENDS ${long_folders})
  add_dependencies(media_lists_process_tests long_program_folders)
  target_compile_definitions(media_lists_process_tests PRIVATE LONG_PROGRAM_FOLDERS_FILE="${long_folders}")
endif()

# Figures of a large list on the real main window under Wine (tools/bench_lists.sh runs it);
# built with the tests, never run by them.
add_executable(list_view_benchmark ${LISTS_DIR}/bench/list_view_benchmark.cpp)
target_link_libraries(list_view_benchmark PRIVATE player_app)
