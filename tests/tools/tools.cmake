# The board initialiser, in-process and as the cvninit program.
cvn_test(tools_board_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/board_test.cpp LIBS cvn_board cvnhost)
if(TARGET cvninit)
  add_dependencies(tools_board_test cvninit)
endif()
