# The main window's content: its panes, selections and launch checks.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ContentView.h
  ${CMAKE_CURRENT_LIST_DIR}/ContentView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LaunchChecks.h
  ${CMAKE_CURRENT_LIST_DIR}/SoundModelNotice.h
  ${CMAKE_CURRENT_LIST_DIR}/SoundModelNotice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LaunchChecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilenameSearchMigrationProgressView.h
  ${CMAKE_CURRENT_LIST_DIR}/FilenameSearchMigrationProgressView.cpp)
