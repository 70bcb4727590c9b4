cvn_test(platform_files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/files_paths_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_lock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_search_test.cpp
  LIBS platform platform_fakes)
