# The preview pane's widgets on generated buffers and private collaborators.
vessa_add_test(NAME test_waveform_pane GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PaneHarness.h
    ${CMAKE_CURRENT_LIST_DIR}/WaveformViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransportBarTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EffectMenuWidgetTest.cpp
  LIBS vessa_ui)
# Similar-audio search and bounces against a real library, search model and stand-in weights.
vessa_add_test(NAME test_waveform_pane_library GUI
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/support/SidebarLibraryFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/PaneHarness.h
    ${CMAKE_CURRENT_LIST_DIR}/PaneLibraryTest.cpp
  LIBS vessa_ui glap_test_weights
  ENV_CHANGE OMP_WAIT_POLICY=set:passive)
