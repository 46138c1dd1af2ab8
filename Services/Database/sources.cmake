# Targets: vessa_core
# Backups, restore, the store-edition import and the vector store benchmark.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BackupFileOperations.h
  ${CMAKE_CURRENT_LIST_DIR}/BackupFileOperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryIndexingHook.h
  ${CMAKE_CURRENT_LIST_DIR}/BackupManager.h
  ${CMAKE_CURRENT_LIST_DIR}/BackupManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackupManagerRestore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlistReader.h
  ${CMAKE_CURRENT_LIST_DIR}/PlistReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LegacyDatabaseMigration.h
  ${CMAKE_CURRENT_LIST_DIR}/LegacyDatabaseMigration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BenchmarkDatabaseManager.h
  ${CMAKE_CURRENT_LIST_DIR}/BenchmarkDatabaseManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BenchmarkRunner.h
  ${CMAKE_CURRENT_LIST_DIR}/BenchmarkRunner.cpp)

target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Connection.h
  ${CMAKE_CURRENT_LIST_DIR}/Connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdaptiveMutex.h
  ${CMAKE_CURRENT_LIST_DIR}/AdaptiveMutex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedMap.h
  ${CMAKE_CURRENT_LIST_DIR}/SharedMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionPool.h
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Migrator.h
  ${CMAKE_CURRENT_LIST_DIR}/Migrator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextHits.h
  ${CMAKE_CURRENT_LIST_DIR}/TextHits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseManager.h
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseManager.cpp)
