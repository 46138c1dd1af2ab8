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
