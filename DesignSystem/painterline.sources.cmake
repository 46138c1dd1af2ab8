# Shared painting helpers: text lines shaped once, proxy styles shared by the views that use them.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PainterLine.h
  ${CMAKE_CURRENT_LIST_DIR}/PainterLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedProxyStyle.h)
