target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SearchTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchCriteria.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchCriteria.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchResultFile.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchResultFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchQueryBuilder.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchQueryBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchEngine.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchEngine.cpp)
