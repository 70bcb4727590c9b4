# File areas, listings and transfers.
cvn_test(files_listing_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_listing_test.cpp LIBS cvnhost)

cvn_test(files_transfer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_transfer_test.cpp LIBS cvnhost)
