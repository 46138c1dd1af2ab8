# Targets: vessa_core, vessa_ui
# The external editor registry (core: the insertion service reads it without widgets), its
# desktop entries and launches; the views' side: icons, the application dialog, the file list's
# "Open In..." source.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.h
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExternalEditorManager.h
  ${CMAKE_CURRENT_LIST_DIR}/ExternalEditorManager.cpp)
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EditorIcon.h
  ${CMAKE_CURRENT_LIST_DIR}/EditorIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorListAdapter.h
  ${CMAKE_CURRENT_LIST_DIR}/EditorListAdapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorViews.h
  ${CMAKE_CURRENT_LIST_DIR}/EditorViews.cpp)
