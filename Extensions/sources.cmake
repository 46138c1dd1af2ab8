# Targets: vessa_core, vessa_model
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SettingsKeys.h)

target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Bookmark.h
  ${CMAKE_CURRENT_LIST_DIR}/Bookmark.cpp)

target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Settings.h
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EffectJson.h)
# Colour text is core: the tag records generate tag colours with it.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HexColor.h
  ${CMAKE_CURRENT_LIST_DIR}/HexColor.cpp)
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StringTokenText.h
  ${CMAKE_CURRENT_LIST_DIR}/StringTokenText.cpp)
# Named places where tests kill the process to show what a crash leaves behind.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CrashPoint.h
  ${CMAKE_CURRENT_LIST_DIR}/CrashPoint.cpp)

target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileOps.h
  ${CMAKE_CURRENT_LIST_DIR}/FileOps.cpp)

target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Resources.h
  ${CMAKE_CURRENT_LIST_DIR}/Resources.cpp)

target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DragPayloads.h
  ${CMAKE_CURRENT_LIST_DIR}/DragPayloads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShortcutValue.h
  ${CMAKE_CURRENT_LIST_DIR}/ShortcutValue.cpp)

target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VessaError.h
  ${CMAKE_CURRENT_LIST_DIR}/FinishedFuture.h
  ${CMAKE_CURRENT_LIST_DIR}/VessaDirectory.h
  ${CMAKE_CURRENT_LIST_DIR}/VessaDirectory.cpp)
# Diagnostics are plain C++ and the model library prints them too; the core gets them through
# its link to vessa_model.
target_sources(vessa_model PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Diagnostics.h
  ${CMAKE_CURRENT_LIST_DIR}/Diagnostics.cpp)
