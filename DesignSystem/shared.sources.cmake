# Colour text is core (the local API formats tag colours too).
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HexColor.h
  ${CMAKE_CURRENT_LIST_DIR}/HexColor.cpp)
