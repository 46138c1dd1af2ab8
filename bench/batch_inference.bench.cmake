vessa_add_bench(NAME batch_inference
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/batch_inference.cpp
  LIBS vessa_core)
