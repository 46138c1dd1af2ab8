vessa_add_bench(NAME inspector_batch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InspectorBatchBench.cpp
  LIBS vessa_core Qt6::Test)
vessa_add_bench(NAME metadata_write
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MetadataWriteBench.cpp
  LIBS vessa_core)
