# The wrapping row layout of tag chips (popover, inspector).
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.cpp)
