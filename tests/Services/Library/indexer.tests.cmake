vessa_add_test(NAME test_indexer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FakeAudioEmbedder.h
    ${CMAKE_CURRENT_LIST_DIR}/IndexerFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/IndexingRunGateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IndexerBatchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IndexerRunTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IndexerParseTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IndexerFlushTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VectorControlsTest.cpp
  LIBS vessa_core)
