vessa_add_test(NAME test_inspector
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InspectorLoadingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InspectorEditingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InspectorLocationsTest.cpp
  LIBS vessa_core)
vessa_add_test(NAME test_inspector_views
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InspectorRowsTest.cpp
  LIBS vessa_ui GUI)
