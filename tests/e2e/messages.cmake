# Two callers on two nodes of one board posting to one conference at once.
cvn_test(e2e_messages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_messages_test ${prog})
  endif()
endforeach()
