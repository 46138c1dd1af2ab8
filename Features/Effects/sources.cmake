# Targets: vessa_audio
# The one active effect: the variant over every effect kind, each in its own folder, which share
# their render pieces (Services/Preprocess), stored form (Extensions) and panel (DesignSystem).
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EffectChoice.h
  ${CMAKE_CURRENT_LIST_DIR}/EffectChoice.cpp)
