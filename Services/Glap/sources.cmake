# Targets: vessa_core, vessa_model
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AudioEmbedder.h)

# The sound model: weights, both towers, tokenizer and prompts and the model service (its tensor
# layer is in Tensor/, its window clusterer in Preprocess/). Plain C++ (no Qt).
target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GlapConfig.h
  ${CMAKE_CURRENT_LIST_DIR}/GlapAudioModel.h
  ${CMAKE_CURRENT_LIST_DIR}/GlapAudioModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlapTextModel.h
  ${CMAKE_CURRENT_LIST_DIR}/GlapTextModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlapTextTokenizer.h
  ${CMAKE_CURRENT_LIST_DIR}/GlapTextTokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LanguageDetector.h
  ${CMAKE_CURRENT_LIST_DIR}/LanguageDetector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PromptOptimizer.h
  ${CMAKE_CURRENT_LIST_DIR}/PromptOptimizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextEmbedder.h
  ${CMAKE_CURRENT_LIST_DIR}/MelBatch.h
  ${CMAKE_CURRENT_LIST_DIR}/GlapModel.h
  ${CMAKE_CURRENT_LIST_DIR}/GlapModel.cpp)
target_link_libraries(vessa_model PRIVATE nlohmann_json::nlohmann_json)

target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ModelFiles.h
  ${CMAKE_CURRENT_LIST_DIR}/ModelFiles.cpp)
