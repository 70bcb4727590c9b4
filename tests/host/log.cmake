cvn_test(host_log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp
  LIBS cvnhost)
