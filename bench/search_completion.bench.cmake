vessa_add_bench(NAME search_completion
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SearchCompletionBench.cpp
  LIBS vessa_ui)
