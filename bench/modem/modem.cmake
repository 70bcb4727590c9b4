# The modem bank under load: processor time of 64 idle attached modems, and
# host-to-caller throughput beside a plain socket copy (plain program; run by
# `make bench`).
if(TARGET modem_bank)
  add_executable(bench_modem ${CMAKE_CURRENT_LIST_DIR}/bench_modem.cpp)
  target_include_directories(bench_modem PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_modem PRIVATE CVN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(bench_modem PRIVATE modem_bank PkgConfig::TELNET test_support)
  add_dependencies(bench_modem cvmodem)
endif()
