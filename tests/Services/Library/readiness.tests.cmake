# What the app makes once the sound model is usable, on the tiny stand-in towers, the test
# tokenizer (the model tests' glap_spm fixture), a real library and the make-ucs-matrix tool.
vessa_add_test(NAME test_model_readiness
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/support/SidebarLibraryFixture.h
    ${CMAKE_SOURCE_DIR}/tests/Features/Tags/TagStoreFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/ModelReadinessTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/Services/Glap/GlapTestSupport.h
    ${CMAKE_SOURCE_DIR}/tests/Services/Glap/GlapTestSupport.cpp
  LIBS vessa_core glap_test_weights nlohmann_json::nlohmann_json
  FIXTURES glap_spm
  ENV_CHANGE OMP_WAIT_POLICY=set:passive
  TIMEOUT 600)
add_dependencies(test_model_readiness make-ucs-matrix)
target_compile_definitions(test_model_readiness PRIVATE VESSA_TEST_SPM_MODEL="${CMAKE_BINARY_DIR}/tests/glap_spm.model"
  MAKE_UCS_MATRIX="${CMAKE_BINARY_DIR}/tools/make-ucs-matrix")
