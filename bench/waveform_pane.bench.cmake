vessa_add_bench(NAME waveform_pane
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WaveformPaneBench.cpp
  LIBS vessa_ui)
