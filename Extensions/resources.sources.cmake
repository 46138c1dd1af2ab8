target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Resources.h
  ${CMAKE_CURRENT_LIST_DIR}/Resources.cpp)
