// The preview pane's position/time arithmetic, free of widgets so the gestures and the painting
// share one set of rules: x ↔ seconds over the content width W and the displayed duration D, the
// match highlight strips, the new-range and edge-drag rules, the label row and the drag image.
#pragma once

#include "Services/Search/SearchResultFile.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vessa::RangeMath {

// The same closed range of seconds (lower, upper) as the preview player's selection.
using TimeRange = std::pair<double, double>;

// clamp(x / W, 0, 1) × D; 0 whenever W ≤ 0 or D ≤ 0 (or either is not finite).
double timeForX(double x, double width, double duration);
// W × t / D; 0 whenever W ≤ 0 or D ≤ 0 (or either is not finite).
double xForTime(double seconds, double width, double duration);

struct HighlightStrip {
    double x = 0;
    double width = 0;
    bool operator==(const HighlightStrip&) const = default;
};
inline constexpr double kMinHighlightWidth = 2;
// Strips in drawing order: matches by ascending score (stable, so the best lands on top), then
// each match's segments in order. A segment with fewer than two values or a non-finite bound is
// skipped; with W ≤ 0 or D ≤ 0 there are none.
std::vector<HighlightStrip> highlightStrips(const std::vector<AudioMatch>& matches, double width, double duration);

// The range a selection drag from startX to currentX spans (both positions clamped to the content).
TimeRange dragRange(double startX, double currentX, double width, double duration);

// One point's worth of time (never under 1 ms): the shortest range an edge drag may leave.
double minimumSpan(double width, double duration);

// The range while an edge handle is dragged by translationX points from where it was grabbed.
// The committed range is first clamped to [0, D]; the whole translation since the grab applies to
// the committed edge, so repeated updates do not drift; an edge dragged past the other becomes it.
TimeRange edgeDragRange(TimeRange committed, bool lowerEdge, double startX, double currentX, double width,
                        double duration);

// "%02d:%05.2f" of whole minutes and the remaining seconds; "00:00.00" for negative or non-finite.
QString formatTime(double seconds);

struct LabelRowFrame {
    double x = 0;     // leading edge, in content coordinates (may be left of the region)
    double width = 0; // the row's width including the 4-point inset on either side
    bool operator==(const LabelRowFrame&) const = default;
};
inline constexpr double kLabelRowMinWidth = 160;
inline constexpr double kLabelRowInset = 4;
// Centred on the region [x0, x1]: as wide as the region, but never under 168 points.
LabelRowFrame labelRowFrame(double x0, double x1);

struct DragImageGeometry {
    double width = 0;       // image width (never over 360)
    double height = 0;      // image height (at least 1)
    double contentWidth = 0; // the whole waveform's width at the image's scale
    double offsetX = 0;     // how far the waveform moves left so the range starts at x = 0
    double scale = 1;
};
inline constexpr double kDragImageMaxWidth = 360;
// None when D ≤ 0 or there are no peaks to draw.
std::optional<DragImageGeometry> dragImageGeometry(TimeRange range, double selectedWidth, double fullWidth,
                                                   double visualHeight, double duration, bool hasPeaks);

} // namespace vessa::RangeMath
