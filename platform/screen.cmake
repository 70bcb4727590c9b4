# The local screen: in-memory text screen, ANSI console writer, PC character
# set, and the renderer and terminal guard that show it on a real terminal.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ansi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cp437.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp)
