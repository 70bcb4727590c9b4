# Reading messages: the read loop and the read prompt.
cvn_test(reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_test.cpp LIBS cvnhost)
