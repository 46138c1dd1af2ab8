vessa_add_bench(NAME database_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DatabaseRecordsBench.cpp
  LIBS vessa_core)
