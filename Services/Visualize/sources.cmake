# Targets: vessa_core
# Peaks and spectrogram masks for the waveform display (core: no Qt GUI types here).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AudioVisualProcessor.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioVisualProcessor.cpp)
