# Targets: vessa_ui
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NavigationBarView.h
  ${CMAKE_CURRENT_LIST_DIR}/NavigationBarView.cpp)
