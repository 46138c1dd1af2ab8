vessa_add_bench(NAME bench_ucs SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ucs.cpp LIBS vessa_core)
