/*
 * Splits rectangle fills and pixmap draws into horizontal bands and keeps painted images in the
 * process's pixmap cache; fillRect and drawPixmap both take their strips from bands.
 */
#include "DesignSystem/SerialPaint.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

namespace vessa::SerialPaint {

QList<QRect> bands(const QRect& area, qreal devicePixelRatio) {
    // At ratio 1.5 this is floor(64 / 1.5) = 42 rows, so a height of 100 gives bands of 42, 42 and
    // 16. Ratios below 1 count as 1.
    const int rows = std::max(1, int(std::floor(kBandDevicePixels / std::max(devicePixelRatio, 1.0))));
    if (area.height() <= rows) return {area};
    QList<QRect> out;
    out.reserve(area.height() / rows + 1);
    for (int top = area.top(); top <= area.bottom(); top += rows)
        out.append(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top)));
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

QPixmap keptPixmap(const QString& key, QSize size, qreal ratio, const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap;
    // A hit is returned without comparing size or ratio, so the key must tell apart whatever
    // changes the picture.
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = QPixmap(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        // The painter's scope ends before the insert, so the cached pixmap is no longer being
        // painted on.
        QPainter painter(&pixmap);
        paint(painter);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace vessa::SerialPaint
