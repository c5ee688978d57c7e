# The folder a user copies, per architecture: build/<config>/ship holds exactly the two
# deliverables and the gzip decoder the player loads from beside itself, stripped (the builds
# keep their debug information in bin/). The playback engine APlayerCaller.dll is the user's own
# (the stand-in in bin/ is for trying and testing). A test checks that the folder holds just
# these files, that none carries debug information or a symbol table, and that each imports
# only DLLs that every Windows has.
if(NOT WINDOWS_BUILD OR NOT TARGET player OR NOT TARGET mpegsplit OR NOT TARGET gzip)
  return()
endif()

set(SHIP_DIR ${CMAKE_BINARY_DIR}/ship)
set(SHIPPED_FILES ${SHIP_DIR}/player.exe ${SHIP_DIR}/mpegsplit.dll ${SHIP_DIR}/gzip.dll)
# Made afresh whenever one of them is rebuilt, so nothing else stays in the folder.
add_custom_command(OUTPUT ${SHIPPED_FILES}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${SHIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SHIP_DIR}
  COMMAND ${CMAKE_STRIP} --strip-all -o ${SHIP_DIR}/player.exe $<TARGET_FILE:player>
  COMMAND ${CMAKE_STRIP} --strip-all -o ${SHIP_DIR}/mpegsplit.dll $<TARGET_FILE:mpegsplit>
  COMMAND ${CMAKE_STRIP} --strip-all -o ${SHIP_DIR}/gzip.dll $<TARGET_FILE:gzip>
  DEPENDS player mpegsplit gzip
  COMMENT "The files a user copies, in ${SHIP_DIR}"
  VERBATIM)
add_custom_target(ship ALL DEPENDS ${SHIPPED_FILES})

# Also in the win32 configuration, which builds no other tests: this one needs no Windows.
enable_testing()
add_test(NAME shipped.files_and_imports
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-shipped ${CMAKE_OBJDUMP} ${SHIP_DIR}
          player.exe mpegsplit.dll gzip.dll)
