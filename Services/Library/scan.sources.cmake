target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FolderPicker.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderScanner.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderScanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddFoldersJob.h
  ${CMAKE_CURRENT_LIST_DIR}/AddFoldersJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RescanJob.h
  ${CMAKE_CURRENT_LIST_DIR}/RescanJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerRefresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerUnreadable.cpp)
