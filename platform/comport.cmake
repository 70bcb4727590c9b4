target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rfc2217_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comport_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comport_rfc2217.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comport_serial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comport_stdio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/telnet_link.cpp)
target_link_libraries(platform PUBLIC PkgConfig::TELNET)
