cvn_test(utilities_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_test.cpp
  LIBS cvn_update)
add_dependencies(utilities_update_test update)

cvn_test(utilities_listing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/listing_test.cpp
  LIBS cvn_listhue cvn_listvfy cvn_listord)

cvn_test(utilities_listing_programs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/listing_programs_test.cpp
  LIBS platform global)
add_dependencies(utilities_listing_programs_test listhue listvfy listord)

cvn_test(utilities_usrprune_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/usrprune_test.cpp
  LIBS cvn_usrprune)
add_dependencies(utilities_usrprune_test usrprune)

cvn_test(utilities_logtrim_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/logtrim_test.cpp
  LIBS cvn_logtrim)
add_dependencies(utilities_logtrim_test logtrim)
