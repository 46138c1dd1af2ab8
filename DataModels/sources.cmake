target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RecordCoding.h
  ${CMAKE_CURRENT_LIST_DIR}/RecordCoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordTable.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioAsset.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioAsset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioFormatName.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioFormatName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioChunk.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioChunk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExternalEditor.h
  ${CMAKE_CURRENT_LIST_DIR}/ExternalEditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/APIAudioAsset.h
  ${CMAKE_CURRENT_LIST_DIR}/APIAudioAsset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Folder.h
  ${CMAKE_CURRENT_LIST_DIR}/Folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioTag.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioTag.cpp)
