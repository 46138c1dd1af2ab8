# The sidebar's folder model (no widgets, so it builds into core).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FolderViewModel.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderViewModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RootAvailabilityWatch.h
  ${CMAKE_CURRENT_LIST_DIR}/RootAvailabilityWatch.cpp)
