# Processor time of a host idling on an RFC 2217 line, and the client's
# throughput (plain program; run by `make bench`).
if(TARGET platform)
  add_executable(bench_com_idle ${CMAKE_CURRENT_LIST_DIR}/com_idle.cpp)
  target_link_libraries(bench_com_idle PRIVATE platform)
endif()
