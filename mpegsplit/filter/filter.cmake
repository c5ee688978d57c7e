# The splitter filter's COM side: the filter object, its input pin, pull worker and ring
# allocator, its property page, and the in-process server mpegsplit.dll with its resources
# (Windows builds only).
if(NOT WINDOWS_BUILD)
  return()
endif()

add_library(mpeg_filter STATIC
  ${CMAKE_CURRENT_LIST_DIR}/filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filter_mpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filter_faces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/splitter_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_seeking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seek_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_through_allocator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pull_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ring_allocator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/splitter_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser_media_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parser_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/async_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_sinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/splitter_page.cpp)
target_link_libraries(mpeg_filter PUBLIC dshow_base mpeg_parser)

add_library(mpegsplit MODULE
  ${CMAKE_CURRENT_LIST_DIR}/com_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mpegsplit.rc
  ${CMAKE_CURRENT_LIST_DIR}/mpegsplit.def)
target_link_libraries(mpegsplit PRIVATE mpeg_filter)
set_target_properties(mpegsplit PROPERTIES PREFIX "" SUFFIX ".dll")
target_link_options(mpegsplit PRIVATE -static)
if(NOT WIN64_BUILD)
  # The .def names the exports undecorated, as COM looks them up; the 32-bit stdcall symbols
  # carry an @n suffix that the linker maps to them.
  target_link_options(mpegsplit PRIVATE -Wl,--enable-stdcall-fixup)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/tests/filter_tests.cmake OPTIONAL)
