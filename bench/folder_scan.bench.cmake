vessa_add_bench(NAME folder_scan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_scan.cpp
  LIBS vessa_core)
