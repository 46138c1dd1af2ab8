vessa_add_test(NAME test_local_api
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/WordSearchCases.h
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiFormatsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiServerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiSearchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiImportTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiTagsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalApiHostileTest.cpp
  LIBS vessa_core)
target_compile_definitions(test_local_api PRIVATE VESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# A server on a generated library for trying the API with curl (not run by ctest).
add_executable(api_fixture_server ${CMAKE_SOURCE_DIR}/tests/support/api_fixture_server/main.cpp)
vessa_common_options(api_fixture_server)
set_target_properties(api_fixture_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(api_fixture_server PRIVATE vessa_core)
vessa_place_runtime(api_fixture_server)
