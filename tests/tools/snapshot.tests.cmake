# The snapshot tool removes the temporary homes of the worlds it keeps to its end.
add_test(NAME SnapshotTool.LeavesNoTemporaryHomeBehind
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/SnapshotLeavesNoHome.sh $<TARGET_FILE:vessa_snapshot>
                 ${CMAKE_BINARY_DIR}/resources main sidebar inspector search-bar all-tags)
