vessa_add_test(NAME test_folder_scan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ScanFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/FolderScanTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderScanMoveTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WriteBackTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AddRootFoldersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SingleFileImportTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderRescanTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExternalRefreshTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HubLifetimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryJobTest.cpp
  LIBS vessa_core)
