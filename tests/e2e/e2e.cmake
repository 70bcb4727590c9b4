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

# The sysop console of a real node under a terminal (tmux), with a caller
# through cvmodem.
cvn_test(e2e_console_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_console_test ${prog})
  endif()
endforeach()

# A caller runs a bulletin menu and a questionnaire on a board made by cvninit.
cvn_test(e2e_display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_display_test ${prog})
  endif()
endforeach()

# Whole programs: cvpro behind cvmodem and on a stdio line, and the example
# node script.
cvn_test(e2e_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_e2e_test.cpp LIBS global platform)
cvn_test(e2e_node_script_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/node_script_test.cpp LIBS global platform)
if(TARGET cvpro)
  add_dependencies(e2e_host_test cvpro)
endif()
if(TARGET cvmodem)
  add_dependencies(e2e_host_test cvmodem)
endif()

# The editors in a real terminal (tmux).
cvn_test(e2e_editors_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cvuser_node_e2e_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_editors_e2e_test.cpp
  LIBS global platform forms)
foreach(prog cvsetup cvuser cvconf cvmenu cvfile cvcomm cvpro cvmodem cvninit)
  if(TARGET ${prog})
    add_dependencies(e2e_editors_test ${prog})
  endif()
endforeach()

# Zmodem downloads and uploads with the real sz/rz on both sides of cvmodem.
cvn_test(e2e_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem cvxfer)
  if(TARGET ${prog})
    add_dependencies(e2e_files_test ${prog})
  endif()
endforeach()

# Two callers on two nodes of one board posting to one conference at once.
cvn_test(e2e_messages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_messages_test ${prog})
  endif()
endforeach()

# Private mail, zip-read and conference maintenance through the modem bank.
cvn_test(e2e_mail_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_mail_test ${prog})
  endif()
endforeach()

# A caller of a cvninit board takes its example door through the node script
# and the modem bank and comes back to the board.
cvn_test(e2e_doors_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doors_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_doors_test ${prog})
  endif()
endforeach()
