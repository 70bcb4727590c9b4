# Prompt table, macro language and display files.
target_sources(cvnhost PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/prompts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/macros.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display.cpp)
