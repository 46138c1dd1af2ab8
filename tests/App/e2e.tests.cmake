# The whole app in this process on a real X display, with the stand-in sound model installed in
# the fresh home. It leaves one picture per stage in build/e2e-shots for a person to look at.
vessa_add_test(NAME test_app_e2e GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/AppEndToEndTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/Services/Preprocess/AudioFixtures.h
  LIBS vessa_ui glap_test_weights
  LABELS x11
  FIXTURES glap_spm
  ENV_CHANGE OMP_WAIT_POLICY=set:passive
  TIMEOUT 600)
target_compile_definitions(test_app_e2e PRIVATE
  VESSA_TEST_SPM_MODEL="${CMAKE_BINARY_DIR}/tests/glap_spm.model"
  VESSA_E2E_SHOTS="${CMAKE_BINARY_DIR}/e2e-shots")
# The app with a full-size stand-in model (made once into the build folder): the indexing row and
# the UCS matrix job run to their end.
vessa_add_test(NAME test_app_e2e_model GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AppTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/ModelArrivalEndToEndTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/Services/Preprocess/AudioFixtures.h
  LIBS vessa_ui glap_test_weights
  LABELS x11
  FIXTURES glap_spm
  ENV_CHANGE OMP_WAIT_POLICY=set:passive
  TIMEOUT 1800)
target_compile_definitions(test_app_e2e_model PRIVATE
  VESSA_TEST_SPM_MODEL="${CMAKE_BINARY_DIR}/tests/glap_spm.model"
  VESSA_FULL_STAND_IN_DIR="${CMAKE_BINARY_DIR}/tests/full_stand_in")
