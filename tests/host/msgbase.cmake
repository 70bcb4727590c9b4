# The message base.
cvn_test(msgbase_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/msgbase_test.cpp LIBS cvnhost)
