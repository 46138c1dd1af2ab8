vessa_add_bench(NAME search_engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_engine.cpp
          ${CMAKE_CURRENT_LIST_DIR}/VectorScanBench.h
          ${CMAKE_CURRENT_LIST_DIR}/VectorScanBench.cpp
  LIBS vessa_core)
