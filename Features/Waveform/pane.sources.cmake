# The preview pane's widget-free rules and the seam of the insert button.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RangeMath.h
  ${CMAKE_CURRENT_LIST_DIR}/RangeMath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransportRules.h
  ${CMAKE_CURRENT_LIST_DIR}/TransportRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InsertionHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/InsertionHooks.cpp)
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EffectMenuModel.h
  ${CMAKE_CURRENT_LIST_DIR}/EffectMenuModel.cpp)
