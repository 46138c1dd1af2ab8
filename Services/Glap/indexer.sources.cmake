target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AudioEmbedder.h)
