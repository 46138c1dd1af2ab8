# The painted shadow under rounded panels (the search field, the busy indicator).
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PaintedShadow.h
  ${CMAKE_CURRENT_LIST_DIR}/PaintedShadow.cpp)
