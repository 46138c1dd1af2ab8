# Targets: vessa_core, vessa_audio, vessa_ui
# The preview pane's widget-free rules and the seam of the insert button.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RangeMath.h
  ${CMAKE_CURRENT_LIST_DIR}/RangeMath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransportRules.h
  ${CMAKE_CURRENT_LIST_DIR}/TransportRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InsertionHooks.h
  ${CMAKE_CURRENT_LIST_DIR}/InsertionHooks.cpp)
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EffectMenuModel.h
  ${CMAKE_CURRENT_LIST_DIR}/EffectMenuModel.cpp)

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

# The preview player, the clip export and the clip names.
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClipName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioExportManager.cpp)
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AudioOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioPlayerManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtAudioOutput.cpp)
target_sources(vessa_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PlayerHooks.cpp)

# The waveform display's drawing pieces: bar shapes, playhead, workspace frame and zoom.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AudioDisplayMode.h
  ${CMAKE_CURRENT_LIST_DIR}/WaveformShape.h
  ${CMAKE_CURRENT_LIST_DIR}/WaveformShape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpectrogramImage.h
  ${CMAKE_CURRENT_LIST_DIR}/SpectrogramImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlayheadCursorView.h
  ${CMAKE_CURRENT_LIST_DIR}/PlayheadCursorView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkspaceGeometry.h
  ${CMAKE_CURRENT_LIST_DIR}/WorkspaceGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioWorkspaceLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioWorkspaceLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveformZoomModel.h
  ${CMAKE_CURRENT_LIST_DIR}/WaveformZoomModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZoomSlider.h
  ${CMAKE_CURRENT_LIST_DIR}/ZoomSlider.cpp)
