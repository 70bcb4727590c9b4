target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/userfile.cpp)
