# The layering check itself, on planted trees (the real tree is checked by scripts/test).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(case clean_tree_passes gui_header_in_a_core_object_fails_at_the_including_line
        gui_header_reached_only_through_a_library_header_names_the_source
        a_services_view_helper_passes_only_when_allowed the_allow_list_never_excuses_a_core_target
        a_stale_record_is_not_read sql_in_a_view_fails_at_its_line sql_in_core_code_is_not_a_view_fault
        core_including_a_feature_fails_unless_allowed
        a_folder_cycle_fails_with_every_edge_and_passes_once_its_edge_is_allowed
        a_list_not_named_sources_cmake_or_naming_another_folders_file_fails
        an_allow_entry_nothing_needs_fails an_allow_entry_without_a_reason_fails
        no_built_core_object_is_an_error_of_the_check)
  add_test(NAME LayeringCheck.${case}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layering_test.py PlantedTree.test_${case})
  set_tests_properties(LayeringCheck.${case} PROPERTIES LABELS layering TIMEOUT 60)
endforeach()
