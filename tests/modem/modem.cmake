cvn_test(modem_hayes_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hayes_test.cpp LIBS modem_bank)
