# The search state model and the search history (core, no widgets).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SearchViewModel.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchViewModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchHistoryManager.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchHistoryManager.cpp)
