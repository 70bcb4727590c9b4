# The serial driver and modem code on a real COM port: the modem bank's
# socket, with a telnet caller on the other side.
cvn_test(host_serial_bank_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_bank_test.cpp LIBS cvnhost)
if(TARGET cvmodem)
  add_dependencies(host_serial_bank_test cvmodem)
endif()
