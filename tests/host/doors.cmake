# Door-information files, programs on the caller's line and leaving the host
# for an external.
cvn_test(doors_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doors_test.cpp LIBS cvnhost)
