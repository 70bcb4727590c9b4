# Processor time of an idle wait (plain program; run by `make bench`).
if(TARGET platform)
  add_executable(bench_idle_wait ${CMAKE_CURRENT_LIST_DIR}/bench_idle_wait.cpp)
  target_link_libraries(bench_idle_wait PRIVATE platform)
endif()
