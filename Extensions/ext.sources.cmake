target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Settings.h
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp)
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StringTokenText.h
  ${CMAKE_CURRENT_LIST_DIR}/StringTokenText.cpp)
