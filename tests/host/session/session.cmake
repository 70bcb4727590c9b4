# The session: output, input and time limits, the log, the small questions, chat,
# the console, modem control and the serial driver (also on the modem bank's socket).
cvn_test(host_ask_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ask_test.cpp
  LIBS cvnhost)

cvn_test(host_chat_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_test.cpp LIBS cvnhost)

cvn_test(host_console_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp LIBS cvnhost)

cvn_test(host_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_test.cpp
  LIBS cvnhost)

cvn_test(host_log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp
  LIBS cvnhost)

cvn_test(host_modem_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/modem_test.cpp LIBS cvnhost)

cvn_test(host_output_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_test.cpp
  LIBS cvnhost)

cvn_test(host_output_run_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_run_test.cpp
  LIBS cvnhost)

cvn_test(host_serial_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_test.cpp LIBS cvnhost)

cvn_test(host_serial_bank_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_bank_test.cpp LIBS cvnhost)
if(TARGET cvmodem)
  add_dependencies(host_serial_bank_test cvmodem)
endif()
