# Sysop console: the chat between the sysop and the caller.
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/chat.cpp)
