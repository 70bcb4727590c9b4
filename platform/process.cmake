# Child programs, the pseudo-terminal relay and the interactive shell.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/process.cpp)
target_link_libraries(platform PRIVATE util)
