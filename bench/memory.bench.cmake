vessa_add_bench(NAME memory
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MemoryBench.cpp
  LIBS vessa_ui)
