# The conference definitions as the menu loop needs them.
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/conference.cpp)
