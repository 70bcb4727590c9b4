# Processor time of an idle wait, and of a host idling on an RFC 2217 line
# with the client's throughput (plain programs; run by `make bench`).
add_executable(bench_idle_wait ${CMAKE_CURRENT_LIST_DIR}/bench_idle_wait.cpp)
target_link_libraries(bench_idle_wait PRIVATE platform)

add_executable(bench_com_idle ${CMAKE_CURRENT_LIST_DIR}/com_idle.cpp)
target_link_libraries(bench_com_idle PRIVATE platform)
