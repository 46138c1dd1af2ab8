target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Bookmark.h
  ${CMAKE_CURRENT_LIST_DIR}/Bookmark.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BookmarkRepair.cpp)
