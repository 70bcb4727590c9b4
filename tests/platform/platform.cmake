cvn_test(platform_clock_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clock_fake_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clock_sound_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clock_signals_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wait_set_test.cpp
  LIBS platform)
cvn_test(platform_keyboard_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/keyboard_test.cpp
  LIBS platform)

cvn_test(comport_rfc2217_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/comport_rfc2217_test.cpp
  LIBS platform PkgConfig::TELNET)
cvn_test(comport_open_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/comport_open_test.cpp
  LIBS platform PkgConfig::TELNET util)
cvn_test(comport_fake_line_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/comport_fake_line_test.cpp
  LIBS platform)
cvn_test(platform_telnet_link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/telnet_link_test.cpp
  LIBS platform)
cvn_test(platform_byte_queue_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/byte_queue_test.cpp
  LIBS platform)

cvn_test(platform_files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/files_paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_lock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_search_test.cpp
  LIBS platform platform_fakes)

cvn_test(platform_process_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/process_run_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_relay_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_rfc2217_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_fake_test.cpp
  LIBS platform PkgConfig::TELNET)

cvn_test(platform_screen_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screen_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ansi_test.cpp
  LIBS platform)

# The guard tests run the test program itself again on a pseudo-terminal.
cvn_test(platform_terminal_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_test.cpp
  LIBS platform util)
