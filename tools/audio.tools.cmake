vessa_add_tool(NAME make-mel-filters SOURCES ${CMAKE_CURRENT_LIST_DIR}/make_mel_filters.cpp)
