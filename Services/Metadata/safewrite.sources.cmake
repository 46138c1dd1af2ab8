# The guarded write of tags and bext into users' files.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SafeMetadataWrite.h
  ${CMAKE_CURRENT_LIST_DIR}/SafeMetadataWrite.cpp)
