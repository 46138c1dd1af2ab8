# The sound model: tensor layer, weights, both towers, tokenizer and prompts, the model service
# and the window clusterer. Plain C++ (no Qt).
target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Tensor.h
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Tensor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Ops.h
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Quantized.h
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Quantized.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Safetensors.h
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Safetensors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Parameters.h
  ${CMAKE_CURRENT_LIST_DIR}/Tensor/Parameters.cpp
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
  ${CMAKE_CURRENT_LIST_DIR}/GlapModel.h
  ${CMAKE_CURRENT_LIST_DIR}/GlapModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../Preprocess/SemanticClusterer.h
  ${CMAKE_CURRENT_LIST_DIR}/../Preprocess/SemanticClusterer.cpp)
target_link_libraries(vessa_model PRIVATE nlohmann_json::nlohmann_json)
