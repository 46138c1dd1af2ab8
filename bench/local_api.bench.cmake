vessa_add_bench(NAME local_api
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_api.cpp
  LIBS vessa_core)
