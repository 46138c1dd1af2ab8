#include "DesignSystem/SerialPaint.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace vessa::SerialPaint {

QList<QRect> bands(const QRect& area, qreal devicePixelRatio) {
    const int step = std::max(1, int(std::floor(kBandDevicePixels / std::max(devicePixelRatio, 1.0))));
    const bool across = area.width() > area.height(); // a wide area is cut into columns
    const int length = across ? area.width() : area.height();
    if (length <= step) return {area};
    QList<QRect> out;
    out.reserve(length / step + 1);
    for (int at = 0; at < length; at += step) {
        const int size = std::min(step, length - at);
        out.append(across ? QRect(area.left() + at, area.top(), size, area.height())
                          : QRect(area.left(), area.top() + at, area.width(), size));
    }
    return out;
}

void fillRect(QPainter& painter, const QRect& area, const QBrush& brush) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    for (const QRect& band : bands(area, ratio)) painter.fillRect(band, brush);
}

void drawPixmap(QPainter& painter, const QPoint& at, const QPixmap& pixmap) {
    const qreal ratio = pixmap.devicePixelRatio();
    const QSize size = (QSizeF(pixmap.size()) / ratio).toSize();
    for (const QRect& band : bands(QRect(QPoint(0, 0), size), ratio)) {
        const QRectF source(QPointF(band.topLeft()) * ratio, QSizeF(band.size()) * ratio);
        painter.drawPixmap(QRectF(band.translated(at)), pixmap, source);
    }
}

} // namespace vessa::SerialPaint
