vessa_add_test(NAME test_folder_view_model
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/support/SidebarLibraryFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/FolderViewModelTest.cpp
  LIBS vessa_core)
