vessa_add_test(NAME test_libops
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HubFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/LibraryOpsFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/CollectionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FoldersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AssetFilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BatchFileOpsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BatchInferenceTest.cpp
  LIBS vessa_core)
