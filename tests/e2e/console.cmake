# The sysop console of a real node under a terminal (tmux), with a caller
# through cvmodem.
cvn_test(e2e_console_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_console_test ${prog})
  endif()
endforeach()
