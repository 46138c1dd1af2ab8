# The library reads of the preview pane's bounce.
target_sources(vessa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LibraryManagerBounce.cpp)
