// WaveformShape: one channel's peak values as a row of rounded bars, each lane normalised to its
// own loudest bucket. The pane fills the path with the wave colour; for a zoomed lane it asks only
// for the bars that meet the exposed strip.
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace vessa {

class WaveformShape {
public:
    WaveformShape() = default;
    explicit WaveformShape(std::vector<float> peaks) : peaks_(std::move(peaks)) {}

    const std::vector<float>& peaks() const { return peaks_; }

    // The bars for a lane of the given size, in lane coordinates (origin at 0, 0). With a strip,
    // only the bars that overlap x in [fromX, toX].
    std::vector<QRectF> bars(QSizeF size) const;
    std::vector<QRectF> bars(QSizeF size, qreal fromX, qreal toX) const;

    QPainterPath path(QSizeF size) const;
    QPainterPath path(QSizeF size, const QRectF& exposed) const;

private:
    std::vector<float> peaks_;
};

} // namespace vessa
