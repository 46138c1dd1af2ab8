vessa_add_test(NAME test_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp
  LIBS vessa_core)
