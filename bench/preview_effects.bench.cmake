vessa_add_bench(NAME preview_effects
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PreviewEffectsBench.cpp
  LIBS vessa_audio)
