cvn_test(modem_hayes_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hayes_test.cpp LIBS modem_bank)
cvn_test(modem_bank_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bank_test.cpp LIBS modem_bank PkgConfig::TELNET)
cvn_test(modem_cvmodem_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/cvmodem_e2e_test.cpp
         LIBS modem_bank PkgConfig::TELNET)
# The end-to-end tests run the program itself.
add_dependencies(modem_cvmodem_e2e_test cvmodem)
cvn_test(modem_telnet_scan_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/telnet_scan_test.cpp
         LIBS modem_bank PkgConfig::TELNET)
cvn_test(modem_charset_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/charset_test.cpp LIBS modem_bank)
