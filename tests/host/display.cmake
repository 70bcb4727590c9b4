cvn_test(host_display_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_commands_test.cpp
  LIBS cvnhost)
