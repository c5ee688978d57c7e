# Helpers every module uses to declare its tests, fuzz targets and benchmarks.

include(GoogleTest)

if(WINDOWS_BUILD)
  # Windows test programs run under Wine; tools/with-wine prepares the environment.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-exec)
endif()

if(BUILD_TESTING AND NOT FUZZ_BUILD)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own sources are not ours to warn about.
  foreach(t gtest gtest_main gmock gmock_main)
    if(TARGET ${t})
      target_compile_options(${t} PRIVATE -w)
    endif()
  endforeach()
endif()

# project_test(NAME exe SOURCES files... LIBS libs... [DEPENDS targets...] [PROPERTIES ctest properties...])
# A GoogleTest program whose test cases become ctest tests; found when ctest runs, so the Windows
# ones are listed under Wine like they run. DEPENDS names the programs a test starts, built with it.
function(project_test)
  if(NOT BUILD_TESTING OR FUZZ_BUILD)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;DEPENDS;PROPERTIES" ${ARGN})
  # The properties reach each test case as name and value pairs; a value that is a list (two
  # resource locks, say) would be cut to its first item and the rest read as names.
  list(LENGTH T_PROPERTIES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "project_test(${T_NAME}): PROPERTIES must be name and value pairs, each value a single item")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(WINDOWS_BUILD)
    # A run that ends without the runner's summary fails, whatever its exit code.
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine-exec --gtest)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()

# project_fuzzer(NAME name SOURCES files... LIBS libs... CORPUS dir)
# A libFuzzer target (built in the fuzz configuration only). ctest runs it briefly from its seed corpus;
# new inputs go to the build tree, never into the source tree.
set(FUZZ_SECONDS 20 CACHE STRING "How long ctest runs each fuzz target")
function(project_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT FUZZ_BUILD)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  if(BUILD_TESTING)
    set(work ${CMAKE_BINARY_DIR}/fuzz-work/${F_NAME})
    add_test(NAME fuzz.${F_NAME}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              ${CMAKE_SOURCE_DIR}/tools/fuzz-run $<TARGET_FILE:${F_NAME}> ${work} ${F_CORPUS}
              ${FUZZ_SECONDS})
    set_tests_properties(fuzz.${F_NAME} PROPERTIES TIMEOUT 600 LABELS fuzz)
  endif()
endfunction()

# project_benchmark(NAME name SOURCES files... LIBS libs... [WINDOWS])
# A native program that prints figures; built, never run by the tests. Measure it in the
# unsanitised optimised configuration (tools/build bench); the fuzz build leaves them out. With
# WINDOWS it is built in the Windows configurations too, for figures taken under Wine.
function(project_benchmark)
  cmake_parse_arguments(B "WINDOWS" "NAME" "SOURCES;LIBS" ${ARGN})
  if(FUZZ_BUILD OR (NOT NATIVE_BUILD AND NOT B_WINDOWS))
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
endfunction()

# tools/wine-exec itself: a GoogleTest run that ends without its runner's summary fails.
if(WINDOWS_BUILD AND BUILD_TESTING AND NOT FUZZ_BUILD)
  add_executable(runner_end_probe ${CMAKE_SOURCE_DIR}/tools/tests/runner_end_probe.cpp)
  target_link_libraries(runner_end_probe PRIVATE GTest::gtest)
  add_test(NAME wine_exec.a_runner_without_its_summary_fails
    COMMAND ${CMAKE_SOURCE_DIR}/tools/tests/wine_exec_tests.sh ${CMAKE_SOURCE_DIR}/tools/wine-exec
            $<TARGET_FILE:runner_end_probe>)
endif()

# The HTTPS fixture servers: a client that never greets holds up no other connection.
if(NATIVE_BUILD AND BUILD_TESTING AND NOT FUZZ_BUILD)
  add_test(NAME fixtures.https_answers_beside_silent_clients
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/tests/fixture_tls_tests.py)
endif()
