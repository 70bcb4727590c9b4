cvn_test(modem_hayes_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hayes_test.cpp LIBS modem_bank)
cvn_test(modem_bank_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bank_test.cpp LIBS modem_bank PkgConfig::TELNET)
