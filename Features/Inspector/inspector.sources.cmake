# The inspector pane's widgets: rows, sections and the pane.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InspectorRows.h
  ${CMAKE_CURRENT_LIST_DIR}/InspectorRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InspectorSections.h
  ${CMAKE_CURRENT_LIST_DIR}/InspectorSections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InspectorView.h
  ${CMAKE_CURRENT_LIST_DIR}/InspectorView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriteMetadataAction.h
  ${CMAKE_CURRENT_LIST_DIR}/WriteMetadataAction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagsSection.h
  ${CMAKE_CURRENT_LIST_DIR}/TagsSection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UcsSection.h
  ${CMAKE_CURRENT_LIST_DIR}/UcsSection.cpp)
