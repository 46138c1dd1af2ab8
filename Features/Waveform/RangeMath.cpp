/*
 * Converts between lane pixels and seconds and derives the preview pane's shapes from that. Width
 * and duration are checked before a division, as a lane without width or an empty file would
 * otherwise divide by zero. timeForX() clamps to the file and the drag functions build on it, so a
 * pointer outside the lane still gives a range within the file.
 */
#include "Features/Waveform/RangeMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vessa::RangeMath {

namespace {

bool usable(double width, double duration) {
    return std::isfinite(width) && std::isfinite(duration) && width > 0 && duration > 0;
}

} // namespace

double timeForX(double x, double width, double duration) {
    if (!usable(width, duration) || std::isnan(x))
        return 0;
    return std::clamp(x / width, 0.0, 1.0) * duration;
}

// Not clamped, unlike timeForX(): a time past the end maps beyond the lane.
double xForTime(double seconds, double width, double duration) {
    if (!usable(width, duration) || !std::isfinite(seconds))
        return 0;
    return width * seconds / duration;
}

std::vector<HighlightStrip> highlightStrips(const std::vector<AudioMatch>& matches, double width, double duration) {
    std::vector<HighlightStrip> strips;
    if (!usable(width, duration))
        return strips;
    std::vector<const AudioMatch*> ordered;
    ordered.reserve(matches.size());
    for (const AudioMatch& match : matches)
        ordered.push_back(&match);
    // Ascending score puts the best match last, so it ends on top when the strips are painted in
    // order; equal scores keep their given order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AudioMatch* a, const AudioMatch* b) { return a->score < b->score; });
    for (const AudioMatch* match : ordered) {
        for (const std::vector<double>& segment : match->segments) {
            if (segment.size() < 2 || !std::isfinite(segment[0]) || !std::isfinite(segment[1]))
                continue;
            const double x = width * segment[0] / duration;
            const double w = std::max(width * segment[1] / duration - x, kMinHighlightWidth);
            strips.push_back({x, w});
        }
    }
    return strips;
}

TimeRange dragRange(double startX, double currentX, double width, double duration) {
    const double t0 = timeForX(startX, width, duration);
    const double t1 = timeForX(currentX, width, duration);
    return {std::min(t0, t1), std::max(t0, t1)};
}

// The time one pixel covers, but at least 1 ms: 100 s over 500 px gives 0.2 s, while 0.2 s over
// the same width gives the floor.
double minimumSpan(double width, double duration) {
    constexpr double kFloor = 0.001;
    if (!(duration > 0) || !std::isfinite(duration))
        return kFloor;
    if (width >= 1)
        return std::max(duration / width, kFloor);
    return std::max(duration, kFloor);
}

TimeRange edgeDragRange(TimeRange committed, bool lowerEdge, double startX, double currentX, double width,
                        double duration) {
    const double d = std::isfinite(duration) ? std::max(duration, 0.0) : 0.0;
    const double lo = std::clamp(committed.first, 0.0, d);
    const double hi = std::clamp(committed.second, 0.0, d);
    // The edge moves by the pointer's travel, not to the pointer, so grabbing it slightly off does
    // not make it jump. Dragged past the other edge, the two swap roles: 2 to 5 s with the lower
    // edge moved to 6 gives 5 to 6.
    const double translation = timeForX(currentX, width, duration) - timeForX(startX, width, duration);
    const double moved = std::clamp((lowerEdge ? lo : hi) + translation, 0.0, d);
    const double fixed = lowerEdge ? hi : lo;
    const double m = minimumSpan(width, duration);
    TimeRange range{std::min(fixed, moved), std::max(fixed, moved)};
    // Too short a range grows away from the fixed edge: fixed 5, moved 5.1 and m = 0.2 give 5 to
    // 5.2.
    if (range.second - range.first < m) {
        if (moved <= fixed)
            range = {std::max(fixed - m, 0.0), fixed};
        else
            range = {fixed, std::min(fixed + m, d)};
    }
    return range;
}

QString formatTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("00:00.00");
    // Whole seconds fit a 64-bit integer far beyond any audio file; huge values still give text.
    const double whole = std::trunc(seconds);
    const long long minutes = whole < 9.2e18 ? static_cast<long long>(whole) / 60 : 0;
    // 75.5 s gives 1 minute and a rest of 15.5, shown as "01:15.50".
    const double rest = std::fmod(seconds, 60.0);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%05.2f", minutes, rest);
    return QString::fromLatin1(text);
}

LabelRowFrame labelRowFrame(double x0, double x1) {
    const double regionWidth = std::max(0.0, x1 - x0);
    // A region narrower than the row gets a row centred on it, which can then start left of x0.
    const double width = std::max(regionWidth, kLabelRowMinWidth + 2 * kLabelRowInset);
    return {x0 + (regionWidth - width) / 2, width};
}

std::optional<DragImageGeometry> dragImageGeometry(TimeRange range, double selectedWidth, double fullWidth,
                                                   double visualHeight, double duration, bool hasPeaks) {
    if (!(duration > 0) || !std::isfinite(duration) || !hasPeaks)
        return std::nullopt;
    const double sw = std::max(selectedWidth, 1.0);
    const double sh = std::max(visualHeight, 1.0);
    const double fw = std::max(fullWidth, sw);
    // Shrinks but never enlarges: a selection twice the maximum width gives k = 0.5. The content
    // width and offset share k, so the picture stays aligned with the selection.
    const double k = std::min(1.0, kDragImageMaxWidth / sw);
    DragImageGeometry g;
    g.scale = k;
    g.width = sw * k;
    g.height = std::max(sh * k, 1.0);
    g.contentWidth = fw * k;
    g.offsetX = k * std::clamp(fw * range.first / duration, 0.0, fw);
    return g;
}

} // namespace vessa::RangeMath
