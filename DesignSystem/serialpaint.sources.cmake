# Painting kept off the raster engine's thread hand-offs: tall fills in bands, scroll bars from
# cached images.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SerialPaint.h
  ${CMAKE_CURRENT_LIST_DIR}/SerialPaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CachedScrollBarStyle.h
  ${CMAKE_CURRENT_LIST_DIR}/CachedScrollBarStyle.cpp)
