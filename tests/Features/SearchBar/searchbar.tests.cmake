# The search bar's widgets, on real widgets offscreen.
vessa_add_test(NAME test_search_bar GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CriteriaRecorder.h
    ${CMAKE_CURRENT_LIST_DIR}/CompletionFixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/HeaderHarness.h
    ${CMAKE_CURRENT_LIST_DIR}/CompletionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UniversalMenuTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HeaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeysTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextFieldTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueryPillsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilterItemsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilterBarTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PillPaintingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LabelSymbolTest.cpp
  LIBS vessa_ui)
vessa_add_test(NAME test_pill_symbol_2x GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PillSymbol2xTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LabelSymbolTest.cpp
  LIBS vessa_ui
  ENV_CHANGE "QT_SCALE_FACTOR=set:2")
