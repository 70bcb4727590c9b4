# Private mail, zip-read and conference maintenance through the modem bank.
cvn_test(e2e_mail_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_mail_test ${prog})
  endif()
endforeach()
