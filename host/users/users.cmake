# The user file; the logon, the special requests and the caller's settings.
target_sources(cvnhost PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/userfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp)
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sysop.cpp)
