# Conference maintenance: access levels, kill all, block kill, recovery.
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/maintenance.cpp)
