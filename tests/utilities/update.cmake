cvn_test(utilities_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_test.cpp
  LIBS cvn_update)
add_dependencies(utilities_update_test update)
