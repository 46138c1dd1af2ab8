# The sound model's tests. The small tokenizer is trained by spm_train as a CTest fixture from a
# committed corpus of sound descriptions; stand-in weights are written by the tests themselves.
set(GLAP_SPM_PREFIX ${CMAKE_BINARY_DIR}/tests/glap_spm)
add_test(NAME glap_spm_train COMMAND spm_train
  --input=${CMAKE_CURRENT_LIST_DIR}/data/sound_descriptions.txt --model_prefix=${GLAP_SPM_PREFIX}
  --vocab_size=2000 --model_type=unigram --hard_vocab_limit=false --character_coverage=1.0
  --num_threads=2 --minloglevel=2)
set_tests_properties(glap_spm_train PROPERTIES FIXTURES_SETUP glap_spm)

vessa_add_test(NAME test_glap
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/support/GlapReference.h
    ${CMAKE_SOURCE_DIR}/tests/support/GlapReference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlapTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/GlapTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TensorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SafetensorsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioEncoderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextEncoderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TokenizerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlapModelTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/Services/Preprocess/ClusteringTest.cpp
  LIBS vessa_core glap_test_weights nlohmann_json::nlohmann_json
  FIXTURES glap_spm
  # ctest runs several test processes at once: OpenMP threads that sleep instead of spinning
  # between parallel regions keep them from starving each other.
  ENV_CHANGE OMP_WAIT_POLICY=set:passive
  TIMEOUT 600)
target_compile_definitions(test_glap PRIVATE VESSA_TEST_SPM_MODEL="${GLAP_SPM_PREFIX}.model"
  VESSA_GLAP_EMBED="$<TARGET_FILE:glap-embed>")
add_dependencies(test_glap glap-embed)
