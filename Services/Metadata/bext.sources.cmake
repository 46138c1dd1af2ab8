target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SafeFileReplace.h
  ${CMAKE_CURRENT_LIST_DIR}/SafeFileReplace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RIFFWalker.h
  ${CMAKE_CURRENT_LIST_DIR}/RIFFWalker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BEXTFileCodec.h
  ${CMAKE_CURRENT_LIST_DIR}/BEXTFileCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagFileSniffer.h
  ${CMAKE_CURRENT_LIST_DIR}/TagFileSniffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MetadataFileWriter.h
  ${CMAKE_CURRENT_LIST_DIR}/MetadataFileWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileFingerprint.h
  ${CMAKE_CURRENT_LIST_DIR}/FileFingerprint.cpp)
