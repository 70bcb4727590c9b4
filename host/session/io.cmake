# Session I/O: the output path, input and time limits, the activity log and
# the small questions.
target_sources(cvnhost PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ask.cpp)
