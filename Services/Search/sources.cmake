# Targets: vessa_core
# The local HTTP API; LocalAPIHttp.cpp is its listener and HTTP/1.1 reader.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/APIFormats.h
  ${CMAKE_CURRENT_LIST_DIR}/APIFormats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocalAPIServer.h
  ${CMAKE_CURRENT_LIST_DIR}/LocalAPIServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocalAPIAwait.h
  ${CMAKE_CURRENT_LIST_DIR}/LocalAPIHttp.h
  ${CMAKE_CURRENT_LIST_DIR}/LocalAPIHttp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocalAPIRoutes.h
  ${CMAKE_CURRENT_LIST_DIR}/LocalAPIRoutes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocalAPIImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocalAPITags.cpp)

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

target_sources(vessa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SearchTypes.h)
