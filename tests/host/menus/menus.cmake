# Menus and the built-in dispatch, prompts, macros, display files and doors.
cvn_test(host_display_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_commands_test.cpp
  LIBS cvnhost)

cvn_test(menus_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/menus_test.cpp LIBS cvnhost)

cvn_test(host_prompts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prompts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/macros_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp
  LIBS cvnhost)

# Door-information files, programs on the caller's line and leaving the host
# for an external.
cvn_test(doors_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/doors_test.cpp LIBS cvnhost)
