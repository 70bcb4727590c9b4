# The conference choice, the welcome and the message counts.
cvn_test(conference_more_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/conference_more_test.cpp LIBS cvnhost)
