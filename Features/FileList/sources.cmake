# Targets: vessa_ui, vessa_core
# The file list's widget-free parts: columns, layout, highlight, selection rules, database actions.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileListColumns.h
  ${CMAKE_CURRENT_LIST_DIR}/FileListColumns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColumnLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/ColumnLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilenameHighlight.h
  ${CMAKE_CURRENT_LIST_DIR}/FilenameHighlight.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RowSelection.h
  ${CMAKE_CURRENT_LIST_DIR}/RowSelection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileListActions.h
  ${CMAKE_CURRENT_LIST_DIR}/FileListActions.cpp)
# The file list's widgets.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EditorListSource.h
  ${CMAKE_CURRENT_LIST_DIR}/EditorListSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TagChipLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/TagChipLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlainTextCell.h
  ${CMAKE_CURRENT_LIST_DIR}/PlainTextCell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainInfoCell.h
  ${CMAKE_CURRENT_LIST_DIR}/MainInfoCell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultsTableModel.h
  ${CMAKE_CURRENT_LIST_DIR}/ResultsTableModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResolutionCell.h
  ${CMAKE_CURRENT_LIST_DIR}/ResolutionCell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultsTableView.h
  ${CMAKE_CURRENT_LIST_DIR}/ResultsTableView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RowDrag.h
  ${CMAKE_CURRENT_LIST_DIR}/RowDrag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RowContextMenu.h
  ${CMAKE_CURRENT_LIST_DIR}/RowContextMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileListView.h
  ${CMAKE_CURRENT_LIST_DIR}/FileListView.cpp)

# The file list's row waveform.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MiniWaveformView.h
  ${CMAKE_CURRENT_LIST_DIR}/MiniWaveformView.cpp)

# The result table's own style (its row and cell panels).
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ResultsTableStyle.h
  ${CMAKE_CURRENT_LIST_DIR}/ResultsTableStyle.cpp)
