vessa_add_bench(NAME backup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BackupBench.cpp
  LIBS vessa_core)
