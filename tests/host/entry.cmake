# Writing messages: the header dialogue, text entry and the line editor.
cvn_test(entry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp LIBS cvnhost)
cvn_test(line_editor_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_editor_test.cpp LIBS cvnhost)
