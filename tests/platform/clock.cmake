cvn_test(platform_clock_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clock_fake_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clock_sound_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clock_signals_test.cpp
  LIBS platform)
cvn_test(platform_keyboard_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/keyboard_test.cpp
  LIBS platform)
