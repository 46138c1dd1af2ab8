# Drag-out from the file list and the preview pane into drop_target, a program of our own that
# logs every format it receives: on a real X display under openbox, in scripts/test's second pass.
add_executable(drop_target ${CMAKE_SOURCE_DIR}/tests/support/drop_target/DropTarget.cpp)
vessa_common_options(drop_target)
set_target_properties(drop_target PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(drop_target PRIVATE Qt6::Widgets)
vessa_add_test(NAME test_dragout_x11 GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DragIntoOtherProgramX11Test.cpp
    ${CMAKE_SOURCE_DIR}/tests/Features/FileList/FileListFixture.h
    ${CMAKE_SOURCE_DIR}/tests/Features/Waveform/PaneHarness.h
    ${CMAKE_SOURCE_DIR}/tests/Services/Helper/X11Platform.cpp
  LIBS vessa_ui X11::Xtst
  LABELS x11)
add_dependencies(test_dragout_x11 drop_target)
target_compile_definitions(test_dragout_x11 PRIVATE "DROP_TARGET_PATH=\"$<TARGET_FILE:drop_target>\"")
