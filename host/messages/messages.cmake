# Messages: the base (.MSG blocks and .IDX entries of every conference), the
# conference definitions as the menu loop needs them, writing (the header
# dialogue, text entry, the line editor), reading (the read loop and the
# read prompt), private mail, the scans and zip-read, and conference
# maintenance.
target_sources(cvnhost PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fsedit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maintenance.cpp)
