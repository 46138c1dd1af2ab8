vessa_add_test(NAME test_audio_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioLoaderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TruePropertiesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DamagedAudioTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ReferenceDecodeTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AudioFixtures.h
  LIBS vessa_core)
