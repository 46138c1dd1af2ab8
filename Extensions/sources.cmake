target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VessaError.h
  ${CMAKE_CURRENT_LIST_DIR}/Diagnostics.h
  ${CMAKE_CURRENT_LIST_DIR}/Diagnostics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VessaDirectory.h
  ${CMAKE_CURRENT_LIST_DIR}/VessaDirectory.cpp)
