vessa_add_test(NAME test_shared_helpers
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SystemAlertTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainThreadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ToastNotificationsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormatDurationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SystemSoundTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SidebarNavigationTest.cpp
  LIBS vessa_core)
