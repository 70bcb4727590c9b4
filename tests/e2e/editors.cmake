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
