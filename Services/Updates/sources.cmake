# Targets: vessa_ui
# The user-initiated update check. The feed address and the version are settings of the build.
set(VESSA_UPDATE_FEED_URL "" CACHE STRING "Address of the update feed (empty: updates not configured)")
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UpdateManager.h
  ${CMAKE_CURRENT_LIST_DIR}/UpdateManager.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/UpdateManager.cpp PROPERTIES COMPILE_DEFINITIONS
  "VESSA_UPDATE_FEED_URL=\"${VESSA_UPDATE_FEED_URL}\";VESSA_VERSION=\"${VESSA_VERSION}\"")
target_link_libraries(vessa_ui PUBLIC Qt6::Network)
