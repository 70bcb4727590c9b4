# Private mail, scans and conference maintenance.
cvn_test(mail_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_test.cpp LIBS cvnhost)
cvn_test(scans_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scans_test.cpp LIBS cvnhost)
cvn_test(maintenance_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/maintenance_test.cpp LIBS cvnhost)
