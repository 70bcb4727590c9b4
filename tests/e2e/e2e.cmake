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
