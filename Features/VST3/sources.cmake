# Targets: vessa_audio, vessa_ui
# The app's side of VST 3: the effect list with its scan and cache, and the render engine.
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VST3PluginFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VST3Signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VST3ScanCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VST3RenderEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VST3Manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PluginEffectPort.h
  ${CMAKE_CURRENT_LIST_DIR}/PluginEffectPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VST3ManagerScan.cpp)
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Vst3QtHostLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VST3EditorWindowController.cpp)
