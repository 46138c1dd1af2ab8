vessa_add_bench(NAME main_content
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainContentBench.cpp
  LIBS vessa_ui)
