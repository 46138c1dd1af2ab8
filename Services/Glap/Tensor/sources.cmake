# Targets: vessa_model
target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Tensor.h
  ${CMAKE_CURRENT_LIST_DIR}/Tensor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ops.h
  ${CMAKE_CURRENT_LIST_DIR}/Ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Quantized.h
  ${CMAKE_CURRENT_LIST_DIR}/Quantized.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuantizedProduct.h
  ${CMAKE_CURRENT_LIST_DIR}/QuantizedProduct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Safetensors.h
  ${CMAKE_CURRENT_LIST_DIR}/Safetensors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Parameters.h
  ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp)
