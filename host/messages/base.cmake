# The message base: .MSG blocks and .IDX entries of every conference.
target_sources(cvnhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base.cpp)
