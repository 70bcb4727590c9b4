# The message base at 65,000 messages: index reads of a search at either end,
# and loading every message beside `cat` of the .MSG file (plain program; run
# by `make bench`).
if(TARGET cvnhost)
  add_executable(bench_messages ${CMAKE_CURRENT_LIST_DIR}/bench_messages.cpp)
  target_link_libraries(bench_messages PRIVATE cvnhost platform_fakes)
endif()

# The full-screen editor's output for 1,000 typed characters, in bytes on the
# caller's line (plain program; run by `make bench`).
if(TARGET cvnhost)
  add_executable(bench_fsedit ${CMAKE_CURRENT_LIST_DIR}/bench_fsedit.cpp)
  target_link_libraries(bench_fsedit PRIVATE cvnhost platform_fakes)
endif()
