# The tag store and its suggestions (no widgets: the local API creates tags through them).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TagMatching.h
  ${CMAKE_CURRENT_LIST_DIR}/TagManager.h
  ${CMAKE_CURRENT_LIST_DIR}/TagManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagSortOption.h
  ${CMAKE_CURRENT_LIST_DIR}/TagSortOption.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagGridIndex.h
  ${CMAKE_CURRENT_LIST_DIR}/TagGridIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagRecommender.h
  ${CMAKE_CURRENT_LIST_DIR}/TagRecommender.cpp)
