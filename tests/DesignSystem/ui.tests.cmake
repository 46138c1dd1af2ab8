vessa_add_test(NAME test_shared_design_ui GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ShortcutKeysTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShortcutRecorderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileDragSourceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpaceKeyInterceptorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SymbolsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AppColorTest.cpp
  LIBS vessa_ui)
