# libjpeg-turbo and libpng, cross-built in the build tree from the Debian source archives that
# tools/setup puts in build/deps-src. Exposes imaging::jpeg and imaging::png.
include(ExternalProject)

set(IMAGING_SOURCES ${CMAKE_SOURCE_DIR}/build/deps-src)
set(IMAGING_PREFIX ${CMAKE_BINARY_DIR}/imaging)
file(GLOB IMAGING_JPEG_ARCHIVE ${IMAGING_SOURCES}/libjpeg-turbo_*.orig.tar.*)
file(GLOB IMAGING_PNG_ARCHIVE ${IMAGING_SOURCES}/libpng1.6_*.orig.tar.*)

if(NOT IMAGING_JPEG_ARCHIVE OR NOT IMAGING_PNG_ARCHIVE)
  message(WARNING "imaging: ${IMAGING_SOURCES} lacks the libjpeg-turbo or libpng archive; "
                  "run tools/setup. Pictures are left out of this build.")
  return()
endif()
list(GET IMAGING_JPEG_ARCHIVE 0 IMAGING_JPEG_ARCHIVE)
list(GET IMAGING_PNG_ARCHIVE 0 IMAGING_PNG_ARCHIVE)

set(IMAGING_COMMON_ARGS
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${IMAGING_PREFIX}
  -DCMAKE_INSTALL_LIBDIR=${IMAGING_PREFIX}/lib
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

ExternalProject_Add(imaging_jpeg_build
  URL ${IMAGING_JPEG_ARCHIVE}
  PREFIX ${CMAKE_BINARY_DIR}/imaging-build/jpeg
  CMAKE_ARGS ${IMAGING_COMMON_ARGS} -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF
             -DWITH_JPEG8=OFF
  BUILD_BYPRODUCTS ${IMAGING_PREFIX}/lib/libjpeg.a
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

ExternalProject_Add(imaging_png_build
  URL ${IMAGING_PNG_ARCHIVE}
  PREFIX ${CMAKE_BINARY_DIR}/imaging-build/png
  CMAKE_ARGS ${IMAGING_COMMON_ARGS} -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF
             -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
  BUILD_BYPRODUCTS ${IMAGING_PREFIX}/lib/libpng16.a
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# Imported include folders must exist when the build is generated.
file(MAKE_DIRECTORY ${IMAGING_PREFIX}/include)

add_library(imaging_jpeg INTERFACE)
target_include_directories(imaging_jpeg INTERFACE ${IMAGING_PREFIX}/include)
target_link_libraries(imaging_jpeg INTERFACE ${IMAGING_PREFIX}/lib/libjpeg.a)
add_dependencies(imaging_jpeg imaging_jpeg_build)
add_library(imaging::jpeg ALIAS imaging_jpeg)

# The archive as a target of its own that depends on the static zlib (cmake/zlib.cmake), so that
# zlib follows libpng on every link line, also where a program names zlib itself.
add_library(imaging_png_archive STATIC IMPORTED GLOBAL)
set_target_properties(imaging_png_archive PROPERTIES
  IMPORTED_LOCATION ${IMAGING_PREFIX}/lib/libpng16.a
  INTERFACE_LINK_LIBRARIES zlib_static)
add_library(imaging_png INTERFACE)
target_include_directories(imaging_png INTERFACE ${IMAGING_PREFIX}/include)
target_link_libraries(imaging_png INTERFACE imaging_png_archive)
add_dependencies(imaging_png imaging_png_build)
add_library(imaging::png ALIAS imaging_png)
