// Painting that stays on the GUI thread. Qt's raster engine hands every single fill of more than
// about 95 spans (one per scan line for a plain rectangle) to the global thread pool in pieces and
// waits for them all. For a 1-pixel divider across the window the hand-off (waking pool threads,
// queueing behind the searches running there) costs many times the pixels; filling it in bands
// of fewer scan lines keeps each fill below that mark, with the same pixels.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QBrush;
class QPainter;
class QPixmap;

namespace vessa::SerialPaint {

// Device scan lines per band: a fill or a blended image gives one span per line, and the engine
// splits a fill of 96 spans or more.
inline constexpr int kBandDevicePixels = 64;

// `area` (painter coordinates, untransformed painter) cut into bands of whole rows for a device of
// `devicePixelRatio`; the whole area when it fits in one.
QList<QRect> bands(const QRect& area, qreal devicePixelRatio);

// A plain fill in bands.
void fillRect(QPainter& painter, const QRect& area, const QBrush& brush);

// A pixmap drawn untransformed at `at`, in bands: a blended image is one fill too.
void drawPixmap(QPainter& painter, const QPoint& at, const QPixmap& pixmap);

// A transparent image of `size` at `ratio`, painted once by `paint` and then kept in the process's
// pixmap cache under `key` (GUI thread only): a repeated decoration costs one blit.
QPixmap keptPixmap(const QString& key, QSize size, qreal ratio, const std::function<void(QPainter&)>& paint);

} // namespace vessa::SerialPaint
