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

# The bank at scale: N modems (255 unless given) with attached hosts, N
# callers dialling at once, the N+1-th told busy, processor time idle.
if(TARGET modem_bank)
  add_executable(bench_scale ${CMAKE_CURRENT_LIST_DIR}/bench_scale.cpp)
  target_include_directories(bench_scale PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_scale PRIVATE CVN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(bench_scale PRIVATE modem_bank PkgConfig::TELNET test_support)
  add_dependencies(bench_scale cvmodem)
endif()

# SSH beside telnet through one bank: echo latency and 1 MB host-to-caller
# throughput of each; SSH must reach half of telnet's rate.
if(TARGET modem_bank)
  add_executable(bench_ssh ${CMAKE_CURRENT_LIST_DIR}/bench_ssh.cpp)
  target_include_directories(bench_ssh PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_ssh PRIVATE CVN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(bench_ssh PRIVATE modem_bank PkgConfig::TELNET PkgConfig::LIBSSH test_support)
  add_dependencies(bench_ssh cvmodem)
endif()

# A flood of 10,000 calls from one loopback address in a minute against a
# cvninit board's bank and nodes, a caller from another address meanwhile;
# the bank's descriptors and memory before and after.
if(TARGET cvmodem)
  add_executable(bench_flood ${CMAKE_CURRENT_LIST_DIR}/bench_flood.cpp)
  target_include_directories(bench_flood PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_flood PRIVATE CVN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  target_link_libraries(bench_flood PRIVATE global platform test_support GTest::gtest)
  add_dependencies(bench_flood cvmodem cvpro cvninit)
endif()
