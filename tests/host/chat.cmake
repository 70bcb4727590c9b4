cvn_test(host_chat_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_test.cpp LIBS cvnhost)
