# Scans, search and zip-read.
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/scans.cpp)
