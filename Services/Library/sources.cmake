# Targets: vessa_core
# The library reads of the preview pane's bounce.
target_sources(vessa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerBounce.cpp)

target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/JobChain.h
  ${CMAKE_CURRENT_LIST_DIR}/JobChain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryJob.h
  ${CMAKE_CURRENT_LIST_DIR}/LibraryJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryState.h
  ${CMAKE_CURRENT_LIST_DIR}/IndexingPipeline.h
  ${CMAKE_CURRENT_LIST_DIR}/IndexingPipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrashService.h
  ${CMAKE_CURRENT_LIST_DIR}/TrashService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerGuard.h
  ${CMAKE_CURRENT_LIST_DIR}/WorkerGuard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilenameSearchMigrationCheckpoint.h
  ${CMAKE_CURRENT_LIST_DIR}/FilenameSearchMigrationCheckpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManager.h
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerShared.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerFullText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerDeletion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FolderRemovalJob.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderRemovalJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExternalDropJob.h
  ${CMAKE_CURRENT_LIST_DIR}/ExternalDropJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilenameRebuildJob.h
  ${CMAKE_CURRENT_LIST_DIR}/FilenameRebuildJob.cpp)
# What the app makes for itself once the sound model is usable.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UCSMatrixBuilder.h
  ${CMAKE_CURRENT_LIST_DIR}/UCSMatrixBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelReadiness.h
  ${CMAKE_CURRENT_LIST_DIR}/ModelReadiness.cpp)

target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IndexingRunGate.h
  ${CMAKE_CURRENT_LIST_DIR}/IndexingRunGate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioIndexer.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioIndexer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerVectorControls.cpp)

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
