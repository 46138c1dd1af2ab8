# Targets: vst3host, lumbra
# The VST 3 host library (plain C++, no Qt) and Lumbra, the scanner program built on it.
target_sources(vst3host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VST3Host.h
  ${CMAKE_CURRENT_LIST_DIR}/VST3HostInternal.h
  ${CMAKE_CURRENT_LIST_DIR}/VST3IIDs.h
  ${CMAKE_CURRENT_LIST_DIR}/VST3Interfaces.h
  ${CMAKE_CURRENT_LIST_DIR}/VST3Host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VST3HostRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VST3HostEditor.cpp)
# Bundle names are sorted with ICU's collator, the same in Lumbra and in the app's own scan.
target_link_libraries(vst3host PUBLIC ICU::uc ICU::i18n)

add_executable(lumbra ${CMAKE_CURRENT_LIST_DIR}/LumbraMain.cpp)
vessa_common_options(lumbra)
set_target_properties(lumbra PROPERTIES OUTPUT_NAME Lumbra)
target_link_libraries(lumbra PRIVATE vst3host)
vessa_place_runtime(lumbra)
