# Targets: vessa_ui, vessa_core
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

# The inspector's widget-free model, its queries and formatters (core: the views and tests use them).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InspectorTypes.h
  ${CMAKE_CURRENT_LIST_DIR}/InspectorQueries.h
  ${CMAKE_CURRENT_LIST_DIR}/InspectorQueries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InspectorModel.h
  ${CMAKE_CURRENT_LIST_DIR}/InspectorModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InspectorModelWrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InspectorModelUcs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InspectorModelTags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PropertyFormat.h
  ${CMAKE_CURRENT_LIST_DIR}/PropertyFormat.cpp)
