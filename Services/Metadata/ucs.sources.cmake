# UCS catalogue, grammar, inference, browse model and the asset-type classifier; with the UCS
# search token and the text-tower seam they are built on.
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
  ${CMAKE_CURRENT_LIST_DIR}/AssetTypeClassifier.cpp
  ${CMAKE_SOURCE_DIR}/Services/Search/UCSToken.h
  ${CMAKE_SOURCE_DIR}/Services/Search/UCSToken.cpp)
target_sources(vessa_model PRIVATE ${CMAKE_SOURCE_DIR}/Services/Glap/TextEmbedder.h)
