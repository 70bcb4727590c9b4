# A board made by cvninit, called through cvmodem; the same board started
# with `make run` and called with the stock telnet client.
cvn_test(e2e_callers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/callers_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_callers_test ${prog})
  endif()
endforeach()

cvn_test(e2e_board_run_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/board_run_test.cpp LIBS global platform util)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_board_run_test ${prog})
  endif()
endforeach()
