# Targets: vessa_ui
# The application shell: start-up, windows and menus, the launch gate and the quit controller.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VessaApp.h
  ${CMAKE_CURRENT_LIST_DIR}/VessaApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LaunchGateView.h
  ${CMAKE_CURRENT_LIST_DIR}/LaunchGateView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuitController.h
  ${CMAKE_CURRENT_LIST_DIR}/QuitController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.h
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp)

# App/AppVersion.h carries the build's name and version, from the project version and the build
# number set at the top level.
configure_file(${CMAKE_CURRENT_LIST_DIR}/AppVersion.h.in ${CMAKE_BINARY_DIR}/generated/App/AppVersion.h @ONLY)
target_include_directories(vessa_ui PUBLIC ${CMAKE_BINARY_DIR}/generated)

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
