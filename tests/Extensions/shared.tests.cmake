vessa_add_test(NAME test_shared_payloads
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DragPayloadsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShortcutValueTest.cpp
  LIBS vessa_core)
