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
