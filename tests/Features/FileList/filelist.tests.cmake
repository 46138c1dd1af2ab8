# The file list: pure rules, the database flows on a fixture library, and the widgets offscreen.
vessa_add_test(NAME test_filelist GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FileListFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ColumnsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SelectionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HighlightTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DragTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MenuTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ActionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CellPaintTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimilarPillTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/Features/SearchBar/ShownPills.h
    ${CMAKE_CURRENT_LIST_DIR}/OpenInRegistryTest.cpp
  LIBS vessa_ui
  ENV_CHANGE TZ=set:Asia/Tokyo)
