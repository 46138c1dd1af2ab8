# Targets: vessa_core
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

# The guarded write of tags and bext into users' files.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SafeMetadataWrite.h
  ${CMAKE_CURRENT_LIST_DIR}/SafeMetadataWrite.cpp)

# UCS catalogue, grammar, inference, browse model and the asset-type classifier.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UCSJsonFields.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSCategory.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSCategory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UCSLemmatizer.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSLemmatizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UCSManager.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UCSManagerGrammar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UCSManagerInference.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UCSManagerMatrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UCSAlert.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSAlert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UCSViewModel.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSViewModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AssetTypeClassifier.h
  ${CMAKE_CURRENT_LIST_DIR}/AssetTypeClassifier.cpp)

# The UCS search token, which the UCS catalogue and browse model are built on.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UCSToken.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSToken.cpp)
