vessa_add_bench(NAME bench_audio_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_audio_loader.cpp
  LIBS vessa_core)
