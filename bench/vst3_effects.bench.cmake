vessa_add_bench(NAME vst3_effects
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Vst3EffectsBench.cpp
  LIBS vessa_audio)
target_compile_definitions(vst3_effects PRIVATE LUMBRA_EXE="$<TARGET_FILE:lumbra>")
add_dependencies(vst3_effects lumbra)
