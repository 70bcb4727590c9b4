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
