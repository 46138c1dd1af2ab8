vessa_add_test(NAME test_database
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TestDatabase.h
    ${CMAKE_CURRENT_LIST_DIR}/ConnectionPoolTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedMapTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AdaptiveMutexTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MigrationsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextHitsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DatabaseManagerTest.cpp
  LIBS vessa_core)
