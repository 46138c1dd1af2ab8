target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LibraryOps.h
  ${CMAKE_CURRENT_LIST_DIR}/LibraryOps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BatchFileOperation.h
  ${CMAKE_CURRENT_LIST_DIR}/BatchFileOperation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerCollections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerAssetFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BatchFileOperationJob.h
  ${CMAKE_CURRENT_LIST_DIR}/BatchFileOperationJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerWriteBack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerBatchInference.cpp)
