vessa_add_test(NAME test_search
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SearchTypesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchCriteriaTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchQueryBuilderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchEngineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WordSearchCases.h
    ${CMAKE_CURRENT_LIST_DIR}/SearchWordsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchOrderTest.cpp
  LIBS vessa_core)
target_compile_definitions(test_search PRIVATE VESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
