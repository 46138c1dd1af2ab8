vessa_add_bench(NAME visualize
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VisualizeBench.cpp
  LIBS vessa_core)
