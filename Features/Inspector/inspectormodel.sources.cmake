# The inspector's widget-free model, its queries and formatters (core: the views and tests use them).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InspectorTypes.h
  ${CMAKE_CURRENT_LIST_DIR}/InspectorQueries.h
  ${CMAKE_CURRENT_LIST_DIR}/InspectorQueries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InspectorModel.h
  ${CMAKE_CURRENT_LIST_DIR}/InspectorModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PropertyFormat.h
  ${CMAKE_CURRENT_LIST_DIR}/PropertyFormat.cpp)
