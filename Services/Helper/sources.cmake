# Targets: vessa_ui, vessa_core
# The one reveal-in-file-manager service (QtDBus).
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileManagerReveal.h
  ${CMAKE_CURRENT_LIST_DIR}/FileManagerReveal.cpp)
target_link_libraries(vessa_ui PUBLIC Qt6::DBus)

# Core helpers (QtCore only).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainThread.h
  ${CMAKE_CURRENT_LIST_DIR}/SystemAlert.h
  ${CMAKE_CURRENT_LIST_DIR}/SystemAlert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToastManager.h
  ${CMAKE_CURRENT_LIST_DIR}/ToastManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Notifications.h
  ${CMAKE_CURRENT_LIST_DIR}/Notifications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormatDuration.h
  ${CMAKE_CURRENT_LIST_DIR}/FormatDuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemSound.h
  ${CMAKE_CURRENT_LIST_DIR}/SystemSound.cpp)

# The UI side: the QMessageBox presenter, the QSoundEffect player, window registry, global shortcuts.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MessageBoxAlertPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageBoxAlertPresenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoundEffectPlayer.h
  ${CMAKE_CURRENT_LIST_DIR}/SoundEffectPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppWindows.h
  ${CMAKE_CURRENT_LIST_DIR}/AppWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlobalShortcuts.h
  ${CMAKE_CURRENT_LIST_DIR}/GlobalShortcuts.cpp)
# The key grabs go through Qt's own xcb connection.
target_link_libraries(vessa_ui PUBLIC X11::xcb)
