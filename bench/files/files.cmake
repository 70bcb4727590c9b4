# FIND over a 100,000-entry listing beside `grep -i` of the same file, and a
# 10 MB Zmodem download from cvpro through cvmodem beside sz -> rz on a
# socket pair (plain programs; run by `make bench`).
if(TARGET cvnhost)
  add_executable(bench_find ${CMAKE_CURRENT_LIST_DIR}/bench_find.cpp)
  target_link_libraries(bench_find PRIVATE cvnhost platform_fakes)
endif()
