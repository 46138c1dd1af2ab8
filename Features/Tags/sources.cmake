# Targets: vessa_core, vessa_ui
# The tag store and its suggestions (no widgets: the local API creates tags through them).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TagMatching.h
  ${CMAKE_CURRENT_LIST_DIR}/TagManager.h
  ${CMAKE_CURRENT_LIST_DIR}/TagManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagAPIStore.h
  ${CMAKE_CURRENT_LIST_DIR}/TagAPIStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagSortOption.h
  ${CMAKE_CURRENT_LIST_DIR}/TagSortOption.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagGridIndex.h
  ${CMAKE_CURRENT_LIST_DIR}/TagGridIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagRecommender.h
  ${CMAKE_CURRENT_LIST_DIR}/TagRecommender.cpp)

# The tag views: chip, popover, All Tags page.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TagView.h
  ${CMAKE_CURRENT_LIST_DIR}/TagView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddTagPopoverView.h
  ${CMAKE_CURRENT_LIST_DIR}/AddTagPopoverView.cpp)
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TagCardView.h
  ${CMAKE_CURRENT_LIST_DIR}/TagCardView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagGridView.h
  ${CMAKE_CURRENT_LIST_DIR}/TagGridView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagEditDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/TagEditDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AllTagsView.h
  ${CMAKE_CURRENT_LIST_DIR}/AllTagsView.cpp)
