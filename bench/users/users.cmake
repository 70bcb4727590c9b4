# The user file at 100,000 users: records read by a logon's lookup, and a
# registration at the front beside a plain copy (plain program; run by
# `make bench`).
if(TARGET cvnhost)
  add_executable(bench_users ${CMAKE_CURRENT_LIST_DIR}/bench_users.cpp)
  target_link_libraries(bench_users PRIVATE cvnhost platform_fakes)
endif()
