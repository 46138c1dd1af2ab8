target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VessaError.h
  ${CMAKE_CURRENT_LIST_DIR}/VessaDirectory.h
  ${CMAKE_CURRENT_LIST_DIR}/VessaDirectory.cpp)
# Diagnostics are plain C++ and the model library prints them too; the core gets them through
# its link to vessa_model.
target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Diagnostics.h
  ${CMAKE_CURRENT_LIST_DIR}/Diagnostics.cpp)
