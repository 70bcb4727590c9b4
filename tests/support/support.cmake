# Helpers the tests and benchmarks share: bounded real-time waits for whole
# programs, a program on a pseudo-terminal of its own, and a terminal model
# that reads what a program drew.
add_library(test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pty_program.cpp)
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(test_support PUBLIC util)

cvn_test(support_terminal_model_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_model_test.cpp)
