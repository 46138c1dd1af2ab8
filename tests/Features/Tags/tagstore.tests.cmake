# The tag store and its suggestions (core), with one run of the real encoder on tiny weights and
# the tokenizer trained by the model tests' glap_spm fixture.
vessa_add_test(NAME test_tagstore
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/support/SidebarLibraryFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/TagStoreFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/TagManagerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TagRecommendTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TagEncoderTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/Services/Glap/GlapTestSupport.h
    ${CMAKE_SOURCE_DIR}/tests/Services/Glap/GlapTestSupport.cpp
  LIBS vessa_core glap_test_weights nlohmann_json::nlohmann_json
  FIXTURES glap_spm
  ENV_CHANGE OMP_WAIT_POLICY=set:passive)
target_compile_definitions(test_tagstore PRIVATE VESSA_TEST_SPM_MODEL="${CMAKE_BINARY_DIR}/tests/glap_spm.model")
