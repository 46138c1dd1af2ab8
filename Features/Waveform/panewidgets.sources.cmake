# The preview pane's widgets: the pane (split by concern), its transport bar, effect menu, insert
# button and naming dialog.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PaneSettingsKeys.h
  ${CMAKE_CURRENT_LIST_DIR}/WaveformView.h
  ${CMAKE_CURRENT_LIST_DIR}/WaveformView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveformViewLoad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveformViewSelection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveformViewRegionMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveformViewDragPreview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveformViewSimilarAudio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveformViewBounce.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SliceNameDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/SliceNameDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveformTransportBar.h
  ${CMAKE_CURRENT_LIST_DIR}/WaveformTransportBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorInsertButton.h
  ${CMAKE_CURRENT_LIST_DIR}/EditorInsertButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveformEffectMenu.h
  ${CMAKE_CURRENT_LIST_DIR}/WaveformEffectMenu.cpp)
