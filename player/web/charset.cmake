# Code-page seam (every configuration), charset conversions and encodings (every
# configuration), and the Windows-only gzip body decoding.
set(WEB_DIR ${CMAKE_CURRENT_LIST_DIR})

if(WINDOWS_BUILD)
  set(CODEPAGE_SOURCE ${WEB_DIR}/codepage_win.cpp)
else()
  set(CODEPAGE_SOURCE ${WEB_DIR}/codepage_iconv.cpp)
endif()
add_library(web_codepage STATIC ${CODEPAGE_SOURCE})
target_include_directories(web_codepage PUBLIC ${WEB_DIR})

add_library(web_charset STATIC ${WEB_DIR}/charset.cpp)
target_include_directories(web_charset PUBLIC ${WEB_DIR})
target_link_libraries(web_charset PUBLIC web_codepage web_text)

if(WINDOWS_BUILD)
  target_sources(web_charset PRIVATE ${WEB_DIR}/gzip_body.cpp)
  # A missing gzip.dll is the runtime's fatal binding error.
  target_link_libraries(web_charset PUBLIC gui)
  # gzip.dll is loaded by name from beside the program.
  add_dependencies(web_charset gzip)
endif()

project_test(NAME web_charset_tests
  SOURCES ${WEB_DIR}/tests/codepage_tests.cpp
          ${WEB_DIR}/tests/charset_conversion_tests.cpp
          ${WEB_DIR}/tests/charset_decoder_tests.cpp
  LIBS web_charset)

if(WINDOWS_BUILD)
  # The tests make their gzip bodies with the same static zlib that gzip.dll is built on.
  project_test(NAME web_gzip_tests
    SOURCES ${WEB_DIR}/tests/gzip_decompress_tests.cpp
    LIBS web_charset zlib_static)

  # A program kept away from gzip.dll, started by the test beside it.
  if(BUILD_TESTING)
    add_executable(gzip_missing_probe ${WEB_DIR}/tests/gzip_missing_probe.cpp)
    target_link_libraries(gzip_missing_probe PRIVATE web_charset)
    set_target_properties(gzip_missing_probe PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/gzip_missing)
    project_test(NAME web_gzip_missing_tests
      SOURCES ${WEB_DIR}/tests/gzip_missing_library_tests.cpp
      LIBS user32
      DEPENDS gzip_missing_probe)
  endif()
endif()

# The fuzz configuration instruments every library for coverage, so the targets link them.
foreach(routine js_unescape percent_decode convert_charset base64_encode)
  project_fuzzer(NAME ${routine}_fuzzer
    SOURCES ${WEB_DIR}/tests/${routine}_fuzzer.cpp
    LIBS web_charset
    CORPUS ${WEB_DIR}/tests/charset_corpus/${routine})
endforeach()
