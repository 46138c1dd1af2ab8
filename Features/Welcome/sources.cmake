# Targets: vessa_ui
# The welcome flow: the carousel, its pages, the page dots and the clip folder reminder.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TutorialPage.h
  ${CMAKE_CURRENT_LIST_DIR}/TutorialPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeStyle.h
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageView.h
  ${CMAKE_CURRENT_LIST_DIR}/PageView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WelcomePageDots.h
  ${CMAKE_CURRENT_LIST_DIR}/WelcomePageDots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeClipFolderReminder.h
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeClipFolderReminder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LegacyMigrationState.h
  ${CMAKE_CURRENT_LIST_DIR}/LegacyMigrationPage.h
  ${CMAKE_CURRENT_LIST_DIR}/LegacyMigrationPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeCarouselView.h
  ${CMAKE_CURRENT_LIST_DIR}/WelcomeCarouselView.cpp)
