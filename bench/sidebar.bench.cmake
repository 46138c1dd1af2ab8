vessa_add_bench(NAME sidebar
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sidebar.cpp
  LIBS vessa_core Qt6::Test)
