vessa_add_test(NAME test_library_hub
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HubFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/JobChainTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryHubTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FullTextTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PathsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RemovalTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExternalDropTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilenameRebuildTest.cpp
  LIBS vessa_core)
