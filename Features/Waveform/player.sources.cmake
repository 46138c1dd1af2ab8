# The preview player, the clip export and the clip names.
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClipName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioExportManager.cpp)
target_sources(vessa_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AudioOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioPlayerManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtAudioOutput.cpp)
target_sources(vessa_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PlayerHooks.cpp)
