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
