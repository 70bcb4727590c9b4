# The board initialiser, in-process and as the cvninit program.
cvn_test(tools_board_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/board_test.cpp LIBS cvn_board cvnhost)
if(TARGET cvninit)
  add_dependencies(tools_board_test cvninit)
endif()
# The CI check that no file outside platform/ and modem/ calls the system.
cvn_test(tools_boundary_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/boundary_test.cpp)
# The systemd units, verified against the programs just built.
cvn_test(tools_systemd_units_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/systemd_units_test.cpp)
if(TARGET cvmodem)
  add_dependencies(tools_systemd_units_test cvmodem)
endif()
