target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DragPayloads.h
  ${CMAKE_CURRENT_LIST_DIR}/DragPayloads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShortcutValue.h
  ${CMAKE_CURRENT_LIST_DIR}/ShortcutValue.cpp)
