vessa_add_bench(NAME indexer_run
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/indexer_run.cpp
  LIBS vessa_core)
