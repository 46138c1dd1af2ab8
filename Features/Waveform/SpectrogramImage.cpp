/*
 * Turns a spectrogram mask into a tinted image once, so that painting a lane only has to scale the
 * exposed part of it.
 */
#include "Features/Waveform/SpectrogramImage.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace vessa {

QImage spectrogramImage(const SpectrogramMask& mask, const QColor& tint) {
    // The loop below reads rows × columns bytes unchecked, so a mask of another size gives a null
    // image, which drawSpectrogramLane() skips.
    if (mask.columns < 1 || mask.bytes.size() != std::size_t(mask.columns) * SpectrogramMask::rows) return {};
    const int columns = int(mask.columns);
    QImage coverage(columns, SpectrogramMask::rows, QImage::Format_Alpha8);
    if (coverage.isNull()) return {};
    for (int row = 0; row < SpectrogramMask::rows; ++row) {
        // Rows are copied one at a time because QImage pads lines to 4 bytes: 5 columns take 8
        // bytes here but 5 in the mask.
        uchar* line = coverage.scanLine(row);
        const std::uint8_t* source = mask.bytes.data() + std::size_t(row) * std::size_t(columns);
        for (int c = 0; c < columns; ++c) line[c] = uchar(255 - source[c]);
    }
    QImage tinted(columns, SpectrogramMask::rows, QImage::Format_ARGB32_Premultiplied);
    if (tinted.isNull()) return {};
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawImage(0, 0, coverage);
    // SourceIn keeps the tint in proportion to the alpha already drawn, so the coverage becomes
    // the opacity of the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), tint);
    return tinted;
}

void drawSpectrogramLane(QPainter& painter, const QRectF& lane, const QImage& image, const QRectF& exposed) {
    if (image.isNull() || lane.width() <= 0 || lane.height() <= 0) return;
    const qreal left = std::max(lane.left(), exposed.left());
    const qreal right = std::min(lane.right(), exposed.right() + 1);
    if (right <= left) return;
    const qreal perPixel = image.width() / lane.width();
    // One source column either side, so the smooth scaling blends across the strip's edges.
    const qreal sourceLeft = std::max((left - lane.left()) * perPixel - 1, 0.0);
    const qreal sourceRight = std::min((right - lane.left()) * perPixel + 1, qreal(image.width()));
    const QRectF source(sourceLeft, 0, sourceRight - sourceLeft, image.height());
    // Derived back from the source columns, so the scale stays that of the whole lane. With 1000
    // columns in a 500-wide lane at 0 and 100 to 200 exposed, columns 199 to 403 land at 99.5, 102
    // wide.
    const QRectF target(lane.left() + sourceLeft / perPixel, lane.top(), source.width() / perPixel, lane.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image, source);
    painter.restore();
}

} // namespace vessa
