# The folder-node menu entry shared by the file list and the preview pane's bounce menus.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CollectionMenuItemView.h
  ${CMAKE_CURRENT_LIST_DIR}/CollectionMenuItemView.cpp)
