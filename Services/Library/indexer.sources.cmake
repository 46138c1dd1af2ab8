target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IndexingRunGate.h
  ${CMAKE_CURRENT_LIST_DIR}/IndexingRunGate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioIndexer.h
  ${CMAKE_CURRENT_LIST_DIR}/AudioIndexer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerVectorControls.cpp)
