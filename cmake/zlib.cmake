# zlib for the Windows programs, from the cross toolchain's static archive: linked into each
# binary, so that none needs a zlib1.dll beside it (Windows has none). Exposes zlib_static.
# The static archive by name: the import library libz.dll.a would pull in zlib1.dll.
find_library(ZLIB_STATIC_LIBRARY NAMES libz.a REQUIRED)
find_path(ZLIB_STATIC_INCLUDE_DIR zlib.h REQUIRED)
add_library(zlib_static STATIC IMPORTED GLOBAL)
set_target_properties(zlib_static PROPERTIES
  IMPORTED_LOCATION ${ZLIB_STATIC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ZLIB_STATIC_INCLUDE_DIR})
