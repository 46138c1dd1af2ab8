vessa_add_bench(NAME library_hub
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_hub.cpp
  LIBS vessa_core Qt6::Test)
