# Targets: vessa_audio
# The insertion clip holder (the preview pane's selected range for the external editor).
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DAWInsertionContext.h
  ${CMAKE_CURRENT_LIST_DIR}/DAWInsertionContext.cpp)
