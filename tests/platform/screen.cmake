cvn_test(platform_screen_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screen_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ansi_test.cpp
  LIBS platform)

# The guard tests run the test program itself again on a pseudo-terminal.
cvn_test(platform_terminal_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_test.cpp
  LIBS platform util)
