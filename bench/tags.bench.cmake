vessa_add_bench(NAME tags
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TagsBench.cpp
  LIBS vessa_ui)
