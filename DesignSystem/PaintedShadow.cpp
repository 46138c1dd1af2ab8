#include "DesignSystem/PaintedShadow.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace vessa {

namespace {

// One pass of a running-sum box blur along the rows (or the columns) of an 8-bit mask.
void boxBlur(QImage& mask, int half, bool alongRows) {
    uchar* bits = mask.bits();
    const qsizetype stride = mask.bytesPerLine();
    const int lines = alongRows ? mask.height() : mask.width();
    const int length = alongRows ? mask.width() : mask.height();
    const qsizetype step = alongRows ? 1 : stride;
    const qsizetype lineStep = alongRows ? stride : 1;
    const int window = 2 * half + 1;
    std::vector<int> source(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        uchar* at = bits + line * lineStep;
        for (int i = 0; i < length; ++i) source[std::size_t(i)] = at[i * step];
        int sum = 0;
        for (int i = 0; i <= half && i < length; ++i) sum += source[std::size_t(i)];
        for (int i = 0; i < length; ++i) {
            at[i * step] = uchar(sum / window);
            const int leaving = i - half;
            const int entering = i + half + 1;
            if (leaving >= 0) sum -= source[std::size_t(leaving)];
            if (entering < length) sum += source[std::size_t(entering)];
        }
    }
}

// The blurred shadow of a rounded rectangle of `size` device pixels, with `margin` pixels around.
QImage blurredShape(QSize size, qreal corner, int margin, const QColor& color) {
    const QSize pixels = size + QSize(2 * margin, 2 * margin);
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter shapePainter(&mask);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(margin, margin), QSizeF(size)), corner, corner);
        shapePainter.fillPath(path, Qt::black);
    }
    // Three box passes each way come close to the Gaussian a drop-shadow effect blurs with.
    const int half = int(std::lround(margin / 3.0));
    if (half > 0)
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(mask, half, true);
            boxBlur(mask, half, false);
        }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QPainter tint(&image);
    tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tint.drawImage(0, 0, mask);
    return image;
}

struct CachedShadow {
    QSize size;
    qreal corner;
    int margin;
    QRgb color;
    QImage image;
};

// Shared by every panel of the process (GUI thread only): a new window meets its shadows made.
const QImage& cachedShape(QSize size, qreal corner, int margin, const QColor& color) {
    static std::deque<CachedShadow> cache;
    for (const CachedShadow& entry : cache)
        if (entry.size == size && entry.corner == corner && entry.margin == margin && entry.color == color.rgba())
            return entry.image;
    if (cache.size() >= 16) cache.pop_back();
    cache.push_front({size, corner, margin, color.rgba(), blurredShape(size, corner, margin, color)});
    return cache.front().image;
}

// The edges of the source and target pieces along one axis: a long axis is drawn from a short
// image whose one middle line is stretched, so the cached image does not depend on the length.
struct Slices {
    int source[4];
    int target[4];
    int count; // pieces: 1 or 3
};

// All in device pixels; `sourceLength` is the cached shape's length along the axis.
Slices slicesFor(int length, int margin, int sourceLength) {
    Slices s{};
    const int image = sourceLength + 2 * margin;
    if (sourceLength == length) {
        s.count = 1;
        s.source[0] = 0;
        s.source[1] = image;
        s.target[0] = 0;
        s.target[1] = length + 2 * margin;
        return s;
    }
    const int border = (image - 1) / 2;
    s.count = 3;
    s.source[0] = 0;
    s.source[1] = border;
    s.source[2] = border + 1;
    s.source[3] = image;
    s.target[0] = 0;
    s.target[1] = border;
    s.target[2] = length + 2 * margin - (image - border - 1);
    s.target[3] = length + 2 * margin;
    return s;
}

} // namespace

int PaintedShadow::reach() const {
    const int offset = int(std::ceil(std::max(std::abs(style_.offset.x()), std::abs(style_.offset.y()))));
    return style_.blurRadius + offset;
}

void PaintedShadow::paint(QPainter& painter, const QRectF& shape, qreal cornerRadius) const {
    if (shape.isEmpty() || style_.color.alpha() == 0) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // In device pixels: the shape, its corner and the blur's reach.
    const int width = int(std::lround(shape.width() * ratio));
    const int height = int(std::lround(shape.height() * ratio));
    const int corner = int(std::ceil(cornerRadius * ratio));
    const int margin = int(std::lround(style_.blurRadius * ratio));
    // An axis longer than both corners and twice the blur each way has a stretch of constant
    // shadow in its middle: the image keeps just one line of it.
    const int shortest = 2 * corner + 4 * margin + 1;
    const int sourceWidth = width > shortest ? shortest : width;
    const int sourceHeight = height > shortest ? shortest : height;
    if (sourceWidth <= 0 || sourceHeight <= 0) return;
    const QImage& image = cachedShape(QSize(sourceWidth, sourceHeight), cornerRadius * ratio, margin, style_.color);

    const Slices across = slicesFor(width, margin, sourceWidth);
    const Slices down = slicesFor(height, margin, sourceHeight);
    // Target edges are in device pixels from the image's top left; back to painter units here.
    const QPointF origin = shape.topLeft() + style_.offset - QPointF(style_.blurRadius, style_.blurRadius);
    for (int row = 0; row < down.count; ++row)
        for (int column = 0; column < across.count; ++column) {
            const QRect source(QPoint(across.source[column], down.source[row]),
                               QPoint(across.source[column + 1] - 1, down.source[row + 1] - 1));
            const QRectF target(origin + QPointF(across.target[column], down.target[row]) / ratio,
                                origin + QPointF(across.target[column + 1], down.target[row + 1]) / ratio);
            if (!source.isEmpty() && !target.isEmpty()) painter.drawImage(target, image, source);
        }
}

} // namespace vessa
