# The user file, the logon, special requests, the caller's settings and the
# sysop's user maintenance.
cvn_test(logon_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/logon_test.cpp LIBS cvnhost)

cvn_test(requests_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/requests_test.cpp LIBS cvnhost)

cvn_test(settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp LIBS cvnhost)

cvn_test(sysop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sysop_test.cpp LIBS cvnhost)

cvn_test(users_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/users_test.cpp LIBS cvnhost)
