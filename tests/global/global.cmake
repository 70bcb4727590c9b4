cvn_test(global_records_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_config_log_test.cpp
  LIBS global)
