# Targets: vessa_ui
# The settings window, its tabs and the clip folder row.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClipFolderMover.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipFolderMover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClipDirectorySetting.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipDirectorySetting.cpp)

# What the About tab shows besides the version and build number of the top-level project.
set(VESSA_SITE_URL "https://vessa.example" CACHE STRING "Base address of the product web site (invalid: its rows are hidden)")
set(VESSA_SUPPORT_EMAIL "support@vessa.example" CACHE STRING "Address of the Contact Us row")
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SettingsGrid.h
  ${CMAKE_CURRENT_LIST_DIR}/SettingsGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeneralSettingsTab.h
  ${CMAKE_CURRENT_LIST_DIR}/GeneralSettingsTab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExternalAppsSettingsTab.h
  ${CMAKE_CURRENT_LIST_DIR}/ExternalAppsSettingsTab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdvancedSettingsTab.h
  ${CMAKE_CURRENT_LIST_DIR}/AdvancedSettingsTab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackupSettingsTab.h
  ${CMAKE_CURRENT_LIST_DIR}/BackupSettingsTab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AboutTab.h
  ${CMAKE_CURRENT_LIST_DIR}/AboutTab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/SettingsWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackupReminderBanner.h
  ${CMAKE_CURRENT_LIST_DIR}/BackupReminderBanner.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AboutTab.cpp PROPERTIES COMPILE_DEFINITIONS
  "VESSA_VERSION=\"${VESSA_VERSION}\";VESSA_BUILD_NUMBER=\"${VESSA_BUILD_NUMBER}\";VESSA_SITE_URL=\"${VESSA_SITE_URL}\";VESSA_SUPPORT_EMAIL=\"${VESSA_SUPPORT_EMAIL}\"")
