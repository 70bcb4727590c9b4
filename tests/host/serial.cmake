cvn_test(host_serial_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_test.cpp LIBS cvnhost)
