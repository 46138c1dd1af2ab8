vessa_add_test(NAME test_safewrite
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MetadataTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/MetadataTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SafeMetadataWriteTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StaleTemporariesTest.cpp
  LIBS vessa_core)
