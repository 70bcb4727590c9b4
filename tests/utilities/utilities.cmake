cvn_test(utilities_listing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/listing_test.cpp
  LIBS cvn_listhue cvn_listvfy cvn_listord)

cvn_test(utilities_listing_programs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/listing_programs_test.cpp
  LIBS platform global)
add_dependencies(utilities_listing_programs_test listhue listvfy listord)
