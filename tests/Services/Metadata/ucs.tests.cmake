vessa_add_test(NAME test_ucs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/UcsFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/UcsCatalogueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UcsGrammarTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UcsInferenceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UcsViewModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AssetClassifierTest.cpp
  LIBS vessa_core)
# The resource check reruns the generator from the source tree into the build tree.
target_compile_definitions(test_ucs PRIVATE VESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VESSA_BINARY_DIR="${CMAKE_BINARY_DIR}")
