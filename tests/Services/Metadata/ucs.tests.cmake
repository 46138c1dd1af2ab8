vessa_add_test(NAME test_ucs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/UcsFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/UcsCatalogueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UcsGrammarTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UcsInferenceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UcsViewModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AssetClassifierTest.cpp
  LIBS vessa_core)
# The resource check reruns the generator from the source tree into the build tree.
target_compile_definitions(test_ucs PRIVATE VESSA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VESSA_BINARY_DIR="${CMAKE_BINARY_DIR}")

# make-ucs-matrix end to end on the tiny stand-in text tower and the test tokenizer (trained by
# the model tests' glap_spm fixture), both placed in one models folder by two fixture steps.
set(UCS_TINY_MODELS ${CMAKE_BINARY_DIR}/tests/ucs_tiny_models)
add_test(NAME ucs_tiny_models_folder COMMAND ${CMAKE_COMMAND} -E make_directory ${UCS_TINY_MODELS})
set_tests_properties(ucs_tiny_models_folder PROPERTIES FIXTURES_SETUP ucs_tiny_folder)
add_test(NAME ucs_tiny_text_weights COMMAND make_glap_test_weights --tower text --config tiny --seed 1
  --out ${UCS_TINY_MODELS}/glap_text_4bit.safetensors)
add_test(NAME ucs_tiny_tokenizer COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/tests/glap_spm.model
  ${UCS_TINY_MODELS}/sentencepiece.source.256000.model)
set_tests_properties(ucs_tiny_text_weights PROPERTIES FIXTURES_SETUP ucs_tiny_models FIXTURES_REQUIRED ucs_tiny_folder)
set_tests_properties(ucs_tiny_tokenizer PROPERTIES FIXTURES_SETUP ucs_tiny_models
  FIXTURES_REQUIRED "glap_spm;ucs_tiny_folder")
vessa_add_test(NAME test_ucs_tool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UcsMatrixToolTest.cpp
  LIBS vessa_core
  FIXTURES ucs_tiny_models
  ENV_CHANGE OMP_WAIT_POLICY=set:passive
  TIMEOUT 600)
add_dependencies(test_ucs_tool make-ucs-matrix make_glap_test_weights)
target_compile_definitions(test_ucs_tool PRIVATE UCS_TINY_MODELS="${UCS_TINY_MODELS}"
  MAKE_UCS_MATRIX="${CMAKE_BINARY_DIR}/tools/make-ucs-matrix")
