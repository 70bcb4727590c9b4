# FIND over a 100,000-entry listing beside `grep -i` of the same file, and a
# 10 MB Zmodem download from cvpro through cvmodem beside sz -> rz on a
# socket pair (plain programs; run by `make bench`).
if(TARGET cvnhost)
  add_executable(bench_find ${CMAKE_CURRENT_LIST_DIR}/bench_find.cpp)
  target_link_libraries(bench_find PRIVATE cvnhost platform_fakes)
endif()
if(TARGET cvpro AND TARGET cvmodem AND TARGET cvxfer)
  add_executable(bench_zmodem ${CMAKE_CURRENT_LIST_DIR}/bench_zmodem.cpp)
  target_include_directories(bench_zmodem PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/e2e)
  target_compile_definitions(bench_zmodem PRIVATE CVN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(bench_zmodem PRIVATE global platform test_support)
  add_dependencies(bench_zmodem cvninit cvpro cvmodem cvxfer)
endif()
