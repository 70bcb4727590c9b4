# Private mail: the mail check, the mail menu, forwarding, receipts.
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mail.cpp)
