#include "Features/Waveform/WaveformShape.h"

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {

// A peak that is not a number or infinite counts as silence, for the scale and for its own bar.
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The bars go in from right to left. The antialiased fill keeps each pixel row's cells in a list
// sorted by x and looks for each new cell from the left end: bars added left to right made every
// cell walk past all the bars before it, so a lane of a thousand bars cost a few hundred
// milliseconds per paint. Right to left each cell lands at the front. The coverage of a cell is a
// sum, so the pixels are the same in either order.
QPainterPath pathOf(const std::vector<QRectF>& bars) {
    QPainterPath path;
    path.reserve(int(bars.size()) * 18);
    for (auto bar = bars.rbegin(); bar != bars.rend(); ++bar) path.addRoundedRect(*bar, 1, 1);
    return path;
}

} // namespace

std::vector<QRectF> WaveformShape::bars(QSizeF size) const {
    return bars(size, -std::numeric_limits<qreal>::infinity(), std::numeric_limits<qreal>::infinity());
}

std::vector<QRectF> WaveformShape::bars(QSizeF size, qreal fromX, qreal toX) const {
    std::vector<QRectF> out;
    if (peaks_.empty()) return out;
    const auto n = std::int64_t(peaks_.size());
    const qreal step = size.width() / qreal(n);
    const qreal y0 = size.height() * 0.5;
    float largest = 0;
    for (float p : peaks_) largest = std::max(largest, finiteOrZero(p));
    const qreal scale = largest > 0 ? qreal(largest) : 1.0;
    const qreal barWidth = std::max(step - 0.5, 1.0);

    // Only the indices whose bars can meet the strip, so a zoomed lane costs what is visible.
    std::int64_t first = 0, last = n - 1;
    if (step > 0 && std::isfinite(fromX)) first = std::clamp<std::int64_t>(std::int64_t(std::floor((fromX - barWidth) / step)), 0, n - 1);
    if (step > 0 && std::isfinite(toX)) last = std::clamp<std::int64_t>(std::int64_t(std::floor(toX / step)), 0, n - 1);
    out.reserve(std::size_t(std::max<std::int64_t>(last - first + 1, 0)));
    for (std::int64_t i = first; i <= last; ++i) {
        const qreal x = step * qreal(i);
        if (x > toX || x + barWidth < fromX) continue;
        const qreal half = size.height() * (qreal(finiteOrZero(peaks_[std::size_t(i)])) / scale) * 0.5;
        out.emplace_back(x, y0 - half, barWidth, std::max((y0 + half) - (y0 - half), 1.0));
    }
    return out;
}

QPainterPath WaveformShape::path(QSizeF size) const { return pathOf(bars(size)); }

QPainterPath WaveformShape::path(QSizeF size, const QRectF& exposed) const {
    return pathOf(bars(size, exposed.left(), exposed.right()));
}

} // namespace vessa
