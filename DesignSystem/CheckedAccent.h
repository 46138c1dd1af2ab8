// A visible checked state for toggle buttons (the loop button, the inspector's tabs, the pane's
// display switch). Fusion draws a checked tool button only a shade darker, which on the dark theme
// looks the same as an unchecked one; these buttons get a tint of the palette's highlight and a
// highlight outline while checked, drawn by a shared proxy style so a theme change follows at once.
#pragma once

class QAbstractButton;
class QColor;
class QPalette;

namespace vessa::CheckedAccent {

// Gives `button` the accent style. The button keeps its palette, icon and text.
void apply(QAbstractButton* button);
// The fill laid behind a checked button's label: the highlight at kFillAlpha.
QColor fill(const QPalette& palette, bool enabled);

inline constexpr float kFillAlpha = 0.45f;

} // namespace vessa::CheckedAccent
