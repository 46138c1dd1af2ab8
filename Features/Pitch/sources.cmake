# Targets: vessa_audio, vessa_ui
target_sources(vessa_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PitchEffect.cpp)
target_sources(vessa_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PitchEffectPanel.cpp)
