# Reading messages: the read loop and the read prompt.
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/reader.cpp)
