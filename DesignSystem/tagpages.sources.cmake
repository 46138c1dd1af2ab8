# Shared by the tag pages, the popover, the category browser and the inspector: the wrapping row
# layout of chips and the page header's small controls.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageControls.h
  ${CMAKE_CURRENT_LIST_DIR}/PageControls.cpp)
