# vessa_snapshot VIEW out.png: renders one named view for a person to look at (scripts/snapshot
# runs it under Xvfb). Each view registers itself from a file in tools/snapshot/views/.
file(GLOB VESSA_SNAPSHOT_VIEWS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/snapshot/views/*.cpp)
vessa_add_tool(NAME vessa_snapshot
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/snapshot/SnapshotMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/snapshot/SnapshotRegistry.h
    ${VESSA_SNAPSHOT_VIEWS}
  LIBS vessa_ui)
