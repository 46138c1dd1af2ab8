vessa_add_bench(NAME results_table
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ResultsTableBench.cpp
  LIBS vessa_ui)
