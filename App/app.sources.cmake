# The application shell: start-up, windows and menus, the launch gate and the quit controller.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VessaApp.h
  ${CMAKE_CURRENT_LIST_DIR}/VessaApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LaunchGateView.h
  ${CMAKE_CURRENT_LIST_DIR}/LaunchGateView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuitController.h
  ${CMAKE_CURRENT_LIST_DIR}/QuitController.cpp)

# App/AppVersion.h carries the build's name and version. The version is a cache setting declared
# with the About tab, whose list is read after this one, so the header is written at the end.
set(VESSA_APP_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL configure_file
  ${VESSA_APP_SOURCE_DIR}/AppVersion.h.in ${CMAKE_BINARY_DIR}/generated/App/AppVersion.h @ONLY)
target_include_directories(vessa_ui PUBLIC ${CMAKE_BINARY_DIR}/generated)
