# Fixture maker and runner of bench/listord.sh and bench/usrprune.sh.
add_executable(utilbench ${CMAKE_CURRENT_LIST_DIR}/utilbench.cpp)
target_link_libraries(utilbench PRIVATE global)
