# The application's icon, read from the resources.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppIcon.h
  ${CMAKE_CURRENT_LIST_DIR}/AppIcon.cpp)
