# The split pane's maths is core (no widgets); the splitter itself is a widget.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SplitFraction.h
  ${CMAKE_CURRENT_LIST_DIR}/SplitFraction.cpp)
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FractionSplitter.h
  ${CMAKE_CURRENT_LIST_DIR}/FractionSplitter.cpp)
