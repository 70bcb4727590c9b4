cvn_test(host_console_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp LIBS cvnhost)
