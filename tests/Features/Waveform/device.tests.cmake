# The preview player heard through a private sound server's null sink (headless: no x11 label).
add_executable(sound_server_holder
  ${CMAKE_SOURCE_DIR}/tests/support/sound_server_holder/SoundServerHolder.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/PrivateSoundServer.cpp)
vessa_common_options(sound_server_holder)
set_target_properties(sound_server_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(sound_server_holder PRIVATE Qt6::Core)
vessa_add_test(NAME test_player_device TIMEOUT 120 LABELS audio-device
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/support/PrivateSoundServer.h
    ${CMAKE_SOURCE_DIR}/tests/support/PrivateSoundServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DevicePlaybackTest.cpp
  LIBS vessa_audio)
add_dependencies(test_player_device sound_server_holder)
