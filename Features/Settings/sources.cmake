# The settings window, its tabs and the clip folder row.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClipFolderMover.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipFolderMover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClipDirectorySetting.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipDirectorySetting.cpp)

# What the About tab and the update check show: settings of the build.
set(VESSA_VERSION "1.0.0" CACHE STRING "Version shown in About and compared by the update check")
set(VESSA_BUILD_NUMBER "1" CACHE STRING "Build number shown in About")
set(VESSA_SITE_URL "https://vessa.example" CACHE STRING "Base address of the product web site (invalid: its rows are hidden)")
set(VESSA_SUPPORT_EMAIL "support@vessa.example" CACHE STRING "Address of the Contact Us row")
