# Menus and the built-in command dispatch.
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/menus.cpp)
