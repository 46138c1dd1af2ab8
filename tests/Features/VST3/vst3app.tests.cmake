# The app's side of VST 3: effect list, scan and cache, render engine (fixture bundles built by
# vst3.tests.cmake), and the editor window (offscreen, and on a real X display).
set(VST3APP_FIXTURE_BUNDLES vst3fixture_HostTestFx vst3fixture_Echo vst3fixture_Plain)

vessa_add_test(NAME test_vst3app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Vst3ManagerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Vst3SignatureTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Vst3RenderEngineTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Vst3AppZamTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Vst3ScanRecoveryTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Vst3ScannerPathTest.cpp
  LIBS vessa_audio)
target_compile_definitions(test_vst3app PRIVATE VST3_FIXTURES="${CMAKE_BINARY_DIR}/tests/vst3"
  LUMBRA_EXE="$<TARGET_FILE:lumbra>")
add_dependencies(test_vst3app lumbra ${VST3APP_FIXTURE_BUNDLES} ${VST3_MIXED_BUNDLES})

vessa_add_test(NAME test_vst3app_ui GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Vst3EditorWindowTest.cpp
  LIBS vessa_ui)
target_compile_definitions(test_vst3app_ui PRIVATE VST3_FIXTURES="${CMAKE_BINARY_DIR}/tests/vst3")
add_dependencies(test_vst3app_ui ${VST3APP_FIXTURE_BUNDLES})

vessa_add_test(NAME test_vst3app_x11 GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Vst3EditorWindowX11Test.cpp
          ${CMAKE_SOURCE_DIR}/tests/Services/Helper/X11Platform.cpp  # xcb when a display is there
  LIBS vessa_ui
  LABELS x11)
target_compile_definitions(test_vst3app_x11 PRIVATE VST3_FIXTURES="${CMAKE_BINARY_DIR}/tests/vst3")
add_dependencies(test_vst3app_x11 ${VST3APP_FIXTURE_BUNDLES})
