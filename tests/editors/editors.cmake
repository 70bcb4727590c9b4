# The editors run in-process on the fake form.
cvn_test(editors_cvsetup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cvsetup_test.cpp
  LIBS cvn_cvsetup)
target_include_directories(editors_cvsetup_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/forms)

cvn_test(editors_cvuser_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cvuser_test.cpp
  LIBS cvn_cvuser)
target_include_directories(editors_cvuser_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/forms)

cvn_test(editors_records_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_editors_test.cpp
  LIBS cvn_cvconf cvn_cvmenu cvn_cvfile cvn_cvcomm)
target_include_directories(editors_records_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/forms)
