vessa_add_test(NAME test_backup
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BackupTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/PlistTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/BackupTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RestoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LegacyImportTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlistReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VecStoreBenchmarkTest.cpp
  LIBS vessa_core)
