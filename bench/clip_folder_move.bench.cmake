vessa_add_bench(NAME clip_folder_move
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClipFolderMoveBench.cpp
  LIBS vessa_ui)
