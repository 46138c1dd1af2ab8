vessa_add_bench(NAME bench_glap SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_glap.cpp ${CMAKE_SOURCE_DIR}/App/ThreadPolicy.cpp LIBS vessa_model glap_test_weights)
target_compile_definitions(bench_glap PRIVATE BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
