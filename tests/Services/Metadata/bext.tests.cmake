vessa_add_test(NAME test_bext
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MetadataTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/MetadataTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BextCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MetadataWriterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BextFuzzTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileFingerprintTest.cpp
  LIBS vessa_core)
