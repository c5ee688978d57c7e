# Tests of the splitter filter's COM side (run under Wine).
if(NOT BUILD_TESTING)
  return()
endif()
project_test(NAME mpeg_filter_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ring_allocator_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pull_graph_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/filter_object_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event_sink_tests.cpp
  LIBS mpeg_filter dshow_testkit
  DEPENDS mpeg_parser_fixtures mpeg_tsdemux_fixtures)
# Tests that change the registration and the user's settings share one registry: they run one
# at a time. The server and page tests load the DLL from beside the test program; the page
# tests need a display (tools/with-wine gives one).
project_test(NAME mpeg_filter_registry_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/filter_settings_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_server_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/property_page_tests.cpp
  LIBS mpeg_filter dshow_testkit version
  DEPENDS mpegsplit mpeg_tsdemux_fixtures
  PROPERTIES RESOURCE_LOCK splitter_registry)
# Real MPEG files through a real graph: the fixtures are made by the demultiplexer's and the
# parser's fixture steps.
project_test(NAME mpeg_playback_graph_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/playback_graph_tests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/playback_stress_tests.cpp
  LIBS mpeg_filter dshow_testkit
  DEPENDS mpeg_demux_fixtures mpeg_parser_fixtures mpeg_tsdemux_fixtures
  # 1,000 state changes of a real graph take a few minutes on a small machine.
  PROPERTIES TIMEOUT 900)
# The platform media types of the parser's streams and its reader adapters over IAsyncReader.
project_test(NAME mpeg_parser_media_type_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parser_media_type_tests.cpp
  LIBS mpeg_filter
  DEPENDS mpeg_parser_fixtures)
project_test(NAME mpeg_reader_adapter_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_adapter_tests.cpp
  LIBS mpeg_filter dshow_testkit
  DEPENDS mpeg_tsdemux_fixtures)
# Seeking real graphs over the fixtures, checked against ffprobe's key frames. A connection
# reads the user's default seek mode, which the registry tests change: not while those run.
project_test(NAME mpeg_seek_graph_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/seek_graph_tests.cpp
  LIBS mpeg_filter dshow_testkit
  DEPENDS mpeg_demux_fixtures mpeg_parser_fixtures mpeg_tsdemux_fixtures
  PROPERTIES TIMEOUT 900 RESOURCE_LOCK splitter_registry)
