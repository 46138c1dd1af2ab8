vessa_add_bench(NAME bench_metadata
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_metadata.cpp
  LIBS vessa_core)
