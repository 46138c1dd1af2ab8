vessa_add_test(NAME test_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SettingsRegistryTest.cpp
  LIBS vessa_core)
# The key scan reads the product sources.
target_compile_definitions(test_settings PRIVATE VESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
