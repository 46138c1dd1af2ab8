vessa_add_tool(NAME make-ucs-matrix SOURCES ${CMAKE_CURRENT_LIST_DIR}/make-ucs-matrix.cpp LIBS vessa_core)
