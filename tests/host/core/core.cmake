# Host core: start-up and the main loop, events, error reports, the stop path.
cvn_test(core_startup_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_startup_test.cpp LIBS cvnhost)

cvn_test(core_events_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_events_test.cpp LIBS cvnhost)

cvn_test(core_errors_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_errors_test.cpp LIBS cvnhost)

cvn_test(core_stop_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_stop_test.cpp LIBS cvnhost)
