# The installed program, from `cmake --install` and from the .deb (label "install" runs them alone).
# They need the whole build (the app, Lumbra and the scanner's test bundle).
add_executable(install_seed_settings ${CMAKE_CURRENT_LIST_DIR}/SeedSettings.cpp)
vessa_common_options(install_seed_settings)
target_link_libraries(install_seed_settings PRIVATE vessa_core)
set_target_properties(install_seed_settings PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
vessa_lean_link(install_seed_settings)
foreach(mode layout validate deb)
  add_test(NAME Install.${mode}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_check.sh ${mode} ${CMAKE_BINARY_DIR} ${VESSA_APP_ID}
            ${CMAKE_BINARY_DIR}/tests/vst3 $<TARGET_FILE:install_seed_settings>)
  set_tests_properties(Install.${mode} PROPERTIES LABELS install TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
# Each packs or installs a few hundred megabytes; one at a time keeps a shared machine's disk calm.
set_tests_properties(Install.layout Install.validate Install.deb PROPERTIES RESOURCE_LOCK vessa_install)
