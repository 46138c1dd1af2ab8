# The folder-tree interface other panes read (implemented by the sidebar's folder model).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SidebarFolderItem.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderTreeSource.h)
