vessa_add_bench(NAME fts_token_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FtsTokenTextBench.cpp
  LIBS vessa_core)
