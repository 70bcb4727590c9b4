# A whole-program test runs the built programs: each one it names is built first.
function(e2e_needs test)
  foreach(prog IN LISTS ARGN)
    if(TARGET ${prog})
      add_dependencies(${test} ${prog})
    endif()
  endforeach()
endfunction()

# A board made by cvninit, called through cvmodem; the same board started
# with `make run` and called with the stock telnet client.
cvn_test(e2e_callers_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/callers_test.cpp LIBS global platform)
e2e_needs(e2e_callers_test cvninit cvpro cvmodem)

cvn_test(e2e_board_run_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/board_run_test.cpp LIBS global platform util)
e2e_needs(e2e_board_run_test cvninit cvpro cvmodem)

# The sysop console of a real node under a terminal (tmux), with a caller
# through cvmodem.
cvn_test(e2e_console_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_console_test cvninit cvpro cvmodem)

# A caller runs a bulletin menu and a questionnaire on a board made by cvninit.
cvn_test(e2e_display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_display_test cvninit cvpro cvmodem)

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

# The modem bank killed and started again under a board of three nodes run by
# the node script, two of them with callers.
cvn_test(e2e_bank_restart_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bank_restart_test.cpp LIBS global platform)
e2e_needs(e2e_bank_restart_test cvninit cvpro cvmodem)

# The editors in a real terminal (tmux).
cvn_test(e2e_editors_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cvuser_node_e2e_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_editors_e2e_test.cpp
  LIBS global platform forms)
e2e_needs(e2e_editors_test cvsetup cvuser cvconf cvmenu cvfile cvcomm cvpro cvmodem cvninit)

# Zmodem downloads and uploads with the real sz/rz on both sides of cvmodem.
cvn_test(e2e_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_files_test cvninit cvpro cvmodem cvxfer)

# A UTF-8 caller and a CP437 caller of one board, and a Zmodem download
# through the UTF-8 caller's line.
cvn_test(e2e_charset_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/charset_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_charset_test cvninit cvpro cvmodem cvxfer)

# Two callers on two nodes of one board posting to one conference at once.
cvn_test(e2e_messages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_messages_test cvninit cvpro cvmodem)

# Private mail, zip-read and conference maintenance through the modem bank.
cvn_test(e2e_mail_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_mail_test cvninit cvpro cvmodem)

# A caller of a cvninit board takes its example door through the node script
# and the modem bank and comes back to the board; a program run with ~RI
# passes every byte value both ways and its exit code decides what follows.
cvn_test(e2e_doors_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doors_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_doors_test cvninit cvpro cvmodem)

# A full-screen editor caller through the modem bank, watched through a
# terminal model of the test's own.
cvn_test(e2e_fsedit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsedit_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_fsedit_test cvninit cvpro cvmodem)

# Text one caller types (escape sequences, bells, macro codes) as another
# caller and the sysop's console (tmux) are shown it; the user file under
# two callers at once.
cvn_test(e2e_caller_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/caller_text_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_caller_text_test cvninit cvpro cvmodem)

# Two callers at once on two nodes of one board, one through the stock SSH
# client and one by telnet; both register and post.
cvn_test(e2e_ssh_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ssh_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_ssh_test cvninit cvpro cvmodem)

# A connection flood from one loopback address against the bank of a
# four-node board while a caller from another address registers.
cvn_test(e2e_flood_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/flood_e2e_test.cpp LIBS global platform)
e2e_needs(e2e_flood_test cvninit cvpro cvmodem)
