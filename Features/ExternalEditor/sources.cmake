# The external editor registry: desktop entries and executables, their icons, opening files.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.h
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorIcon.h
  ${CMAKE_CURRENT_LIST_DIR}/EditorIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExternalEditorManager.h
  ${CMAKE_CURRENT_LIST_DIR}/ExternalEditorManager.cpp)
