# The sidebar's drop logic (no widgets: the viewport forwards its drag events).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SidebarDropController.h
  ${CMAKE_CURRENT_LIST_DIR}/SidebarDropController.cpp)
