vessa_add_test(NAME test_waveform_pane_rules
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RangeMathTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransportRulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EffectMenuTest.cpp
  LIBS vessa_audio)
