# Targets: vessa_ui
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FilterPill.h
  ${CMAKE_CURRENT_LIST_DIR}/FilterPill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HoverableMenuButton.h
  ${CMAKE_CURRENT_LIST_DIR}/HoverableMenuButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToggleFilterItemView.h
  ${CMAKE_CURRENT_LIST_DIR}/ToggleFilterItemView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuFilterItemView.h
  ${CMAKE_CURRENT_LIST_DIR}/MenuFilterItemView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DurationFilterItemView.h
  ${CMAKE_CURRENT_LIST_DIR}/DurationFilterItemView.cpp)
