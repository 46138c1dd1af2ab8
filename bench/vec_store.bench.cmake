vessa_add_bench(NAME vec_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VecStoreBench.cpp
  LIBS vessa_core)
