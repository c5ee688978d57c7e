# Native Linux build of the code that reads outside input, with its tests. GCC is used here
# because it can compile the program's code page 936 literals (clang 14 knows only UTF-8);
# AddressSanitizer and UndefinedBehaviorSanitizer are on unless -DNATIVE_SANITIZE=OFF (the
# optimised build the benchmarks are measured with).
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
if(NOT DEFINED NATIVE_SANITIZE OR NATIVE_SANITIZE)
  set(SANITIZE_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
  set(CMAKE_C_FLAGS_INIT "${SANITIZE_FLAGS}")
  set(CMAKE_CXX_FLAGS_INIT "${SANITIZE_FLAGS}")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "${SANITIZE_FLAGS}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${SANITIZE_FLAGS}")
endif()
