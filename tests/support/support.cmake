# Helpers the tests and benchmarks share: bounded real-time waits for whole
# programs, and a terminal model that reads what a program drew.
add_library(test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_model.cpp)
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR})
