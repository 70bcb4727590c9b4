cvn_test(platform_process_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/process_run_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_relay_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_rfc2217_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_fake_test.cpp
  LIBS platform PkgConfig::TELNET)
