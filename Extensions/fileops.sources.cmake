target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileOps.h
  ${CMAKE_CURRENT_LIST_DIR}/FileOps.cpp)
