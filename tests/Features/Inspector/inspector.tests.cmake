vessa_add_test(NAME test_inspector
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InspectorLoadingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InspectorEditingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InspectorLocationsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InspectorWriteTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InspectorUcsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InspectorTagsTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/Services/Metadata/MetadataTestSupport.cpp
  LIBS vessa_core)
vessa_add_test(NAME test_inspector_views
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InspectorRowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InspectorTagsViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InspectorLayoutTest.cpp
  LIBS vessa_ui GUI)
