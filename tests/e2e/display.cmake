# A caller runs a bulletin menu and a questionnaire on a board made by cvninit.
cvn_test(e2e_display_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem)
  if(TARGET ${prog})
    add_dependencies(e2e_display_test ${prog})
  endif()
endforeach()
