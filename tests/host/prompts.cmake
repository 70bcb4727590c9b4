cvn_test(host_prompts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prompts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/macros_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp
  LIBS cvnhost)
