# Targets: vessa_ui
# Insertion into the external editor: the ten steps, and the X11 desktop they run against.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DesktopPlatform.h
  ${CMAKE_CURRENT_LIST_DIR}/RunningProcess.h
  ${CMAKE_CURRENT_LIST_DIR}/RunningProcess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Desktop.h
  ${CMAKE_CURRENT_LIST_DIR}/X11Desktop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DAWInsertionManager.h
  ${CMAKE_CURRENT_LIST_DIR}/DAWInsertionManager.cpp)
