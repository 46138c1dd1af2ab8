# The preview player, the clip export and clip names.
vessa_add_test(NAME test_player
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ClipExportTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreviewPlayerTest.cpp
  LIBS vessa_audio)
