vessa_add_test(NAME test_records
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RecordsFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/AssetRecordsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FieldListTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FolderRecordsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TagRecordsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioFormatNameTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoresTest.cpp
  LIBS vessa_core)
