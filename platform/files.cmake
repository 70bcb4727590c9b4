# The file layer: stored paths, files and locks, directory search.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dirsearch.cpp)
