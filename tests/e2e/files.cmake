# Zmodem downloads and uploads with the real sz/rz on both sides of cvmodem.
cvn_test(e2e_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_e2e_test.cpp LIBS global platform)
foreach(prog cvninit cvpro cvmodem cvxfer)
  if(TARGET ${prog})
    add_dependencies(e2e_files_test ${prog})
  endif()
endforeach()
