vessa_add_test(NAME test_waveform_shapes GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ShapesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkspaceGeometryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZoomModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkspaceLayoutTest.cpp
  LIBS vessa_ui)
