cvn_test(host_ask_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ask_test.cpp
  LIBS cvnhost)
