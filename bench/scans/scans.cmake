# A quick scan and a text search over a base of 65,000 messages beside
# `grep -c` over its .MSG file (plain program; run by `make bench`).
if(TARGET cvnhost)
  add_executable(bench_scans ${CMAKE_CURRENT_LIST_DIR}/bench_scans.cpp)
  target_link_libraries(bench_scans PRIVATE cvnhost platform_fakes)
endif()
