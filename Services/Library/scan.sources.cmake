target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FolderPicker.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderScanner.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderScanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerAddFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerRescan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerRefresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerUnreadable.cpp)
