# The UCS category browser (sheet and page) on real widgets (offscreen), over a written
# catalogue and once over the app's own.
vessa_add_test(NAME test_ucsbrowser GUI
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/Services/Metadata/UcsFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/UCSBrowserTest.cpp
  LIBS vessa_ui)
target_compile_definitions(test_ucsbrowser PRIVATE VESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
