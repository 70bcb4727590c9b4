cvn_test(global_records_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_config_log_test.cpp
  LIBS global)
cvn_test(global_flags_dates_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/flags_dates_test.cpp
  LIBS global)
cvn_test(global_real6_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/real6_text_test.cpp
  LIBS global)
cvn_test(global_other_records_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/other_records_test.cpp
  LIBS global)
