cvn_test(platform_screen_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/screen_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ansi_test.cpp
  LIBS platform)
