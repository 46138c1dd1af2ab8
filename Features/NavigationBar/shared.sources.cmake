target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbItem.h
  ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbsView.h
  ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbsView.cpp)
