cvn_test(forms_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/forms_test.cpp
  LIBS forms)
