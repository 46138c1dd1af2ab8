# Widgets shared by several panes.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppColor.h
  ${CMAKE_CURRENT_LIST_DIR}/AppColor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppCorner.h
  ${CMAKE_CURRENT_LIST_DIR}/CheckedAccent.h
  ${CMAKE_CURRENT_LIST_DIR}/CheckedAccent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Symbols.h
  ${CMAKE_CURRENT_LIST_DIR}/Symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Symbols/symbols.qrc
  ${CMAKE_CURRENT_LIST_DIR}/ShortcutKeys.h
  ${CMAKE_CURRENT_LIST_DIR}/ShortcutKeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InAppShortcutRecorder.h
  ${CMAKE_CURRENT_LIST_DIR}/InAppShortcutRecorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileDragSource.h
  ${CMAKE_CURRENT_LIST_DIR}/FileDragSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlayPauseSpaceKeyInterceptor.h
  ${CMAKE_CURRENT_LIST_DIR}/PlayPauseSpaceKeyInterceptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PillPainter.h
  ${CMAKE_CURRENT_LIST_DIR}/PillPainter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbItem.h
  ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbsView.h
  ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbsView.cpp)
