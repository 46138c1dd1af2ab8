vessa_add_bench(NAME search_refresh
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SearchRefreshBench.cpp
  LIBS vessa_core)
