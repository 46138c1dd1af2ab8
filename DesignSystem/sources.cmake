# Targets: vessa_ui, vessa_core
# The application's icon, read from the resources.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppIcon.h
  ${CMAKE_CURRENT_LIST_DIR}/AppIcon.cpp)

# Shared painting helpers: text lines shaped once, proxy styles shared by the views that use them.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PainterLine.h
  ${CMAKE_CURRENT_LIST_DIR}/PainterLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedProxyStyle.h)

# Rounded panel backgrounds (banners, fields) blended from kept pixmaps.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RoundedPanel.h
  ${CMAKE_CURRENT_LIST_DIR}/RoundedPanel.cpp)

# Painting kept off the raster engine's thread hand-offs: tall fills in bands, scroll bars from
# cached images.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SerialPaint.h
  ${CMAKE_CURRENT_LIST_DIR}/SerialPaint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CachedScrollBarStyle.h
  ${CMAKE_CURRENT_LIST_DIR}/CachedScrollBarStyle.cpp)

# The painted shadow under rounded panels (the search field, the busy indicator).
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PaintedShadow.h
  ${CMAKE_CURRENT_LIST_DIR}/PaintedShadow.cpp)

# The split pane's maths is core (no widgets); the splitter itself is a widget.
target_sources(vessa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SplitFraction.h
  ${CMAKE_CURRENT_LIST_DIR}/SplitFraction.cpp)
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FractionSplitter.h
  ${CMAKE_CURRENT_LIST_DIR}/FractionSplitter.cpp)

# Shared by the tag pages, the popover, the category browser and the inspector: the wrapping row
# layout of chips and the page header's small controls.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageControls.h
  ${CMAKE_CURRENT_LIST_DIR}/PageControls.cpp)

# What the floating effect panels (pitch, speed) share: the tool window and its column.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EffectPanelParts.h
  ${CMAKE_CURRENT_LIST_DIR}/EffectPanelParts.cpp)

# Widgets shared by several panes.
target_sources(vessa_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppColor.h
  ${CMAKE_CURRENT_LIST_DIR}/AppColor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppCorner.h
  ${CMAKE_CURRENT_LIST_DIR}/CheckedAccent.h
  ${CMAKE_CURRENT_LIST_DIR}/CheckedAccent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Symbols.h
  ${CMAKE_CURRENT_LIST_DIR}/Symbols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShortcutKeys.h
  ${CMAKE_CURRENT_LIST_DIR}/ShortcutKeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InAppShortcutRecorder.h
  ${CMAKE_CURRENT_LIST_DIR}/InAppShortcutRecorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileDragSource.h
  ${CMAKE_CURRENT_LIST_DIR}/FileDragSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlayPauseSpaceKeyInterceptor.h
  ${CMAKE_CURRENT_LIST_DIR}/PlayPauseSpaceKeyInterceptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PillPainter.h
  ${CMAKE_CURRENT_LIST_DIR}/PillPainter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbItem.h
  ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbsView.h
  ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbsView.cpp)
