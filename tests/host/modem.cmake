cvn_test(host_modem_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/modem_test.cpp LIBS cvnhost)
