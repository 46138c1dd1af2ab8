vessa_add_test(NAME test_miniwaveform GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MiniWaveformTest.cpp
  LIBS vessa_ui)
