# The user file: lookup, insertion, the alias scan, the write-back and the shared opens.
cvn_test(users_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/users_test.cpp LIBS cvnhost)
