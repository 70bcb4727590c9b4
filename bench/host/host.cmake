# The host: idle processor time at the waiting screen and OUT_LINE's rate
# against the COM port's own, behind the modem bank.
add_executable(bench_host ${CMAKE_CURRENT_LIST_DIR}/host_bench.cpp)
target_link_libraries(bench_host PRIVATE cvnhost test_support)
target_include_directories(bench_host PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(bench_host PRIVATE CVN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
foreach(t cvpro cvmodem)
  if(TARGET ${t})
    add_dependencies(bench_host ${t})
  endif()
endforeach()

# Whole nodes at scale: N cvpro nodes behind one cvmodem, N callers
# registering at once, then idle at the menu (NODES as the argument or
# CVN_BENCH_NODES; 255 unless given).
if(TARGET modem_bank)
  add_executable(bench_nodes ${CMAKE_CURRENT_LIST_DIR}/bench_nodes.cpp)
  target_link_libraries(bench_nodes PRIVATE cvnhost modem_bank test_support)
  target_include_directories(bench_nodes PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(bench_nodes PRIVATE CVN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  foreach(t cvpro cvmodem cvninit)
    if(TARGET ${t})
      add_dependencies(bench_nodes ${t})
    endif()
  endforeach()
endif()
