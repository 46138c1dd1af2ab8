# Built-in renderers, their settings and managers, and the one active effect.
vessa_add_test(NAME test_effects
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RenderersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EffectChoiceTest.cpp
  LIBS vessa_audio)
