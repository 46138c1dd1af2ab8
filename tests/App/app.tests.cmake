# The application shell's start-up, gate and quit. The quit controller's tests install real
# signal handlers, so they run in an executable of their own.
vessa_add_test(NAME test_app_quit GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/QuitControllerTest.cpp
  LIBS vessa_ui)
vessa_add_test(NAME test_app GUI PROCESS_PER_TEST
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/LaunchGateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VessaAppTest.cpp
  LIBS vessa_ui)
# The program itself, spawned offscreen on a fresh home.
vessa_add_test(NAME test_app_process
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/AppProcessTest.cpp
  LIBS vessa_ui)
add_dependencies(test_app_process vessa)
target_compile_definitions(test_app_process PRIVATE "VESSA_EXECUTABLE=\"$<TARGET_FILE:vessa>\"")
# The program on a real X display under openbox, quit by Ctrl+Q with the search field focused:
# run under Xvfb in scripts/test's second pass.
vessa_add_test(NAME test_app_quit_x11 GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/AppX11Fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/QuitX11Test.cpp
    ${CMAKE_SOURCE_DIR}/tests/Services/Helper/X11Platform.cpp
  LIBS vessa_ui
  LABELS x11
  TIMEOUT 600)
add_dependencies(test_app_quit_x11 vessa)
target_compile_definitions(test_app_quit_x11 PRIVATE "VESSA_EXECUTABLE=\"$<TARGET_FILE:vessa>\"")
# The main window's size, place and split fractions over restarts of the program under openbox,
# with a divider dragged by XTest and a resize through the window manager.
vessa_add_test(NAME test_app_layout_x11 GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/AppX11Fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/LayoutX11Test.cpp
    ${CMAKE_SOURCE_DIR}/tests/Services/Helper/X11Platform.cpp
  LIBS vessa_ui
  LABELS x11
  TIMEOUT 600)
add_dependencies(test_app_layout_x11 vessa)
target_compile_definitions(test_app_layout_x11 PRIVATE "VESSA_EXECUTABLE=\"$<TARGET_FILE:vessa>\"")
