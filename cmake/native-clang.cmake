# Native Linux build of the fuzz targets: clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, the code instrumented for coverage. Clang 14 compiles narrow
# literals as UTF-8, so the unit tests are built by the GCC configuration instead.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(FUZZ_BUILD ON CACHE BOOL "Build the libFuzzer targets" FORCE)
set(SANITIZE_FLAGS "-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS_INIT "${SANITIZE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${SANITIZE_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fsanitize=address,undefined")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fsanitize=address,undefined")
