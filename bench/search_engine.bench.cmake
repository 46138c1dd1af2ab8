vessa_add_bench(NAME search_engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_engine.cpp
  LIBS vessa_core)
