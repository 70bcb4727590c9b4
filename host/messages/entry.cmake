# Writing messages: the header dialogue, text entry and the line editor.
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/entry.cpp ${CMAKE_CURRENT_LIST_DIR}/line_editor.cpp)
