# Targets: vessa_ui, vessa_core
# The folder-node menu entry shared by the file list and the preview pane's bounce menus.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CollectionMenuItemView.h
  ${CMAKE_CURRENT_LIST_DIR}/CollectionMenuItemView.cpp)

target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FolderPickerDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderPickerDialog.cpp)

# The folder-tree interface other panes read (implemented by the sidebar's folder model).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SidebarFolderItem.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderTreeSource.h)

# The sidebar's folder model (no widgets, so it builds into core).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FolderViewModel.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderViewModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RootAvailabilityWatch.h
  ${CMAKE_CURRENT_LIST_DIR}/RootAvailabilityWatch.cpp)

# The sidebar pane's widgets: the list, its rows, the filter field, menus, dialogs, status rows.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IndexingProgressView.h
  ${CMAKE_CURRENT_LIST_DIR}/IndexingProgressView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarMenus.h
  ${CMAKE_CURRENT_LIST_DIR}/SidebarMenus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarDialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/SidebarDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarModel.h
  ${CMAKE_CURRENT_LIST_DIR}/SidebarModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarTextLines.h
  ${CMAKE_CURRENT_LIST_DIR}/SidebarTextLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarItemDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/SidebarItemDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarMotion.h
  ${CMAKE_CURRENT_LIST_DIR}/SidebarMotion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarView.h
  ${CMAKE_CURRENT_LIST_DIR}/SidebarView.cpp)

# The sidebar's drop logic (no widgets: the viewport forwards its drag events).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SidebarDropController.h
  ${CMAKE_CURRENT_LIST_DIR}/SidebarDropController.cpp)
