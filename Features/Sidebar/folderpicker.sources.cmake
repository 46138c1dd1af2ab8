target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FolderPickerDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/FolderPickerDialog.cpp)
