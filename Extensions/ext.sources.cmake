target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Settings.h
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp)
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StringTokenText.h
  ${CMAKE_CURRENT_LIST_DIR}/StringTokenText.cpp)
# Named places where tests kill the process to show what a crash leaves behind.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CrashPoint.h
  ${CMAKE_CURRENT_LIST_DIR}/CrashPoint.cpp)
