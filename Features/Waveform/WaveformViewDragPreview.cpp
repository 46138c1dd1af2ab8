// The drag-out of the shown range: the clip is exported before the drag starts, and the drag
// image shows only the selected part of the waveform, at most 360 px wide.
#include "Features/Waveform/WaveformView.h"

#include "DesignSystem/AppColor.h"
#include "Features/Waveform/AudioExportManager.h"
#include "Features/Waveform/WaveformShape.h"

#include <QPainter>

#include <cmath>

namespace vessa {

QUrl WaveformView::dragOutFileUrl() {
    const auto range = shownRange();
    if (!file_ || !rawAudioBuffer_ || !range) return {};
    AudioExportManager& exporter = services_.exporter ? *services_.exporter : AudioExportManager::shared();
    const auto path = exporter.exportClipSync(ClipRequest{file_->displayName(), *rawAudioBuffer_, range->first,
                                                          range->second, std::nullopt});
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}

QImage WaveformView::dragPreviewImage(RangeMath::TimeRange range, double selectedWidth, double fullWidth,
                                      double visualHeight) const {
    const auto geometry = RangeMath::dragImageGeometry(range, selectedWidth, fullWidth, visualHeight,
                                                       displayedDuration(), !peaks_.empty());
    if (!geometry) return {};
    const QSize size(int(std::lround(geometry->width)), int(std::lround(geometry->height)));
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(0, 0, geometry->width, geometry->height));
    painter.translate(-geometry->offsetX, 0);
    // Waveforms whatever the pane's mode: one lane per channel, 2 px apart.
    const int n = int(peaks_.size());
    const double laneHeight = std::max(0.0, (geometry->height - kLaneSpacing * (n - 1)) / n);
    for (int i = 0; i < n; ++i) {
        const QPointF origin(0, i * (laneHeight + kLaneSpacing));
        painter.fillPath(WaveformShape(peaks_[std::size_t(i)]).path(QSizeF(geometry->contentWidth, laneHeight)).translated(origin),
                         AppColor::waveColor());
    }
    return image;
}

} // namespace vessa
