# Menus: the menu loop, its files and the built-in dispatch.
cvn_test(menus_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menus_test.cpp LIBS cvnhost)
cvn_test(conference_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/conference_test.cpp LIBS cvnhost)
