cvn_test(host_output_run_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_run_test.cpp
  LIBS cvnhost)
