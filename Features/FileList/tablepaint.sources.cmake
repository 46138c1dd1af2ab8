# The result table's own style (its row and cell panels).
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ResultsTableStyle.h
  ${CMAKE_CURRENT_LIST_DIR}/ResultsTableStyle.cpp)
