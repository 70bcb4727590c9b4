# Messages: the base, conferences, writing, the line editor, reading, scans,
# mail and maintenance.
cvn_test(conference_more_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/conference_more_test.cpp LIBS cvnhost)

cvn_test(entry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp LIBS cvnhost)

cvn_test(line_editor_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_editor_test.cpp LIBS cvnhost)

cvn_test(spell_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/spell_test.cpp LIBS cvnhost)

cvn_test(fsedit_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/fsedit_test.cpp LIBS cvnhost)

cvn_test(mail_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/mail_test.cpp LIBS cvnhost)

cvn_test(scans_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scans_test.cpp LIBS cvnhost)

cvn_test(maintenance_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/maintenance_test.cpp LIBS cvnhost)

cvn_test(conference_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/conference_test.cpp LIBS cvnhost)

cvn_test(msgbase_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/msgbase_test.cpp LIBS cvnhost)

cvn_test(reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_test.cpp LIBS cvnhost)
