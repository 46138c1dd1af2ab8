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
