# The stand-in editor of the insertion tests.
add_executable(fake_editor ${CMAKE_SOURCE_DIR}/tests/support/fake_editor/FakeEditor.cpp)
vessa_common_options(fake_editor)
set_target_properties(fake_editor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(fake_editor PRIVATE Qt6::Widgets)

# The whole insertion under openbox on a real display: run under Xvfb, one at a time.
vessa_add_test(NAME test_insertion_x11 GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InsertionEndToEndX11Test.cpp
  LIBS vessa_ui
  LABELS x11)
add_dependencies(test_insertion_x11 fake_editor)
target_compile_definitions(test_insertion_x11 PRIVATE "FAKE_EDITOR_PATH=\"$<TARGET_FILE:fake_editor>\"")
