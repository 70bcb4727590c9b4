# Menus and the built-in command dispatch; the prompt table, macro language
# and display files; the display-file command set (conditions and commands,
# questionnaires, bulletin menus).
target_sources(cvnhost PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prompts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/macros.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpreter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/questionnaire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bulletins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/doors.cpp)
