# The file list's row waveform.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MiniWaveformView.h
  ${CMAKE_CURRENT_LIST_DIR}/MiniWaveformView.cpp)
