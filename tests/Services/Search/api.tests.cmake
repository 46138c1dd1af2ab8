vessa_add_test(NAME test_local_api
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiFormatsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiServerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiSearchTest.cpp
  LIBS vessa_core)
target_compile_definitions(test_local_api PRIVATE VESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
