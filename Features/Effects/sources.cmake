# Targets: vessa_audio, vessa_ui
# The one active effect, the plug-in port and what the built-in renderers share.
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RenderSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EffectChoice.cpp)

target_sources(vessa_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EffectPanelParts.cpp)
