# Targets: vessa_audio
target_sources(vessa_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ReverseEffect.cpp)
