# Core helpers (QtCore only).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainThread.h
  ${CMAKE_CURRENT_LIST_DIR}/SystemAlert.h
  ${CMAKE_CURRENT_LIST_DIR}/SystemAlert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToastManager.h
  ${CMAKE_CURRENT_LIST_DIR}/ToastManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Notifications.h
  ${CMAKE_CURRENT_LIST_DIR}/Notifications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormatDuration.h
  ${CMAKE_CURRENT_LIST_DIR}/FormatDuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemSound.h
  ${CMAKE_CURRENT_LIST_DIR}/SystemSound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarNavigation.h)
