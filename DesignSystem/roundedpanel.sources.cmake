# Rounded panel backgrounds (banners, fields) blended from kept pixmaps.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RoundedPanel.h
  ${CMAKE_CURRENT_LIST_DIR}/RoundedPanel.cpp)
