# Targets: vessa_core
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SqliteVec.h
  ${CMAKE_CURRENT_LIST_DIR}/SqliteVec.cpp)
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VectorScan.h
  ${CMAKE_CURRENT_LIST_DIR}/VectorScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VectorKernels.h
  ${CMAKE_CURRENT_LIST_DIR}/VectorKernels.cpp)
