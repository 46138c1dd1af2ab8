vessa_add_test(NAME test_searchmodel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SearchViewModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchHistoryTest.cpp
  LIBS vessa_core)
target_compile_definitions(test_searchmodel PRIVATE VESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
