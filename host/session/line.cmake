# Session line: the serial driver, modem control and the waiting screen, the
# sysop console's status lines and toggles.
target_sources(cvnhost PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/serial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp)
