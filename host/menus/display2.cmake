# The display-file command set: conditions and commands, questionnaires,
# bulletin menus.
target_sources(cvnhost PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/interpreter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/questionnaire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bulletins.cpp)
