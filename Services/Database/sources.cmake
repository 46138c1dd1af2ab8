target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Connection.h
  ${CMAKE_CURRENT_LIST_DIR}/Connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionPool.h
  ${CMAKE_CURRENT_LIST_DIR}/ConnectionPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Migrator.h
  ${CMAKE_CURRENT_LIST_DIR}/Migrator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseManager.h
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseManager.cpp)
