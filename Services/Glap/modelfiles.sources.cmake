target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ModelFiles.h
  ${CMAKE_CURRENT_LIST_DIR}/ModelFiles.cpp)
