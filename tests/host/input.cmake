cvn_test(host_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_test.cpp
  LIBS cvnhost)
