vessa_add_bench(NAME vst3_render
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Vst3RenderBench.cpp
  LIBS vst3host)
