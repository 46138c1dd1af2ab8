# The pitch and speed panels (offscreen widgets).
vessa_add_test(NAME test_effect_panels GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EffectPanelTest.cpp
  LIBS vessa_ui)
