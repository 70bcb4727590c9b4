cvn_test(host_output_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_test.cpp
  LIBS cvnhost)
