#include "Features/FileList/MiniWaveformView.h"

#include "DesignSystem/AppColor.h"
#include "DesignSystem/AppCorner.h"
#include "DesignSystem/Symbols.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <cstring>

namespace vessa {

MiniWaveformView::MiniWaveformView(QWidget* parent) : MiniWaveformView({}, AppColor::waveColor(), parent) {}

MiniWaveformView::MiniWaveformView(std::vector<float> samples, QColor color, QWidget* parent)
    : QWidget(parent), samples_(std::move(samples)), color_(color) {}

void MiniWaveformView::setSamples(std::vector<float> samples) {
    samples_ = std::move(samples);
    update();
}

void MiniWaveformView::setColor(QColor color) {
    color_ = color;
    update();
}

std::vector<float> MiniWaveformView::samplesFromBlob(const QByteArray& blob) {
    const auto count = std::size_t(blob.size()) / 4;
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = qFromLittleEndian<float>(blob.constData() + i * 4);
    return samples;
}

std::vector<QLineF> MiniWaveformView::strokes(QSizeF size, std::span<const float> samples) {
    std::vector<QLineF> lines;
    if (samples.empty()) return lines;
    lines.reserve(samples.size());
    const qreal w = size.width(), h = size.height();
    const auto n = qreal(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float s = samples[i];
        // Not clamped above 1: the cell's clip cuts an over-range value. A value that is not
        // finite counts as silence.
        const qreal level = std::isfinite(s) ? std::max(qreal(s), floorLevel) : floorLevel;
        const qreal x = w / n * qreal(i);
        const qreal half = h * level * heightFactor * 0.5;
        lines.emplace_back(x, h * 0.5 - half, x, h * 0.5 + half);
    }
    return lines;
}

namespace {
// A disc of the stroke's width at each quarter-pixel offset: the round cap of a stroke end.
struct CapSprites {
    std::array<std::array<QImage, 4>, 4> phases;
    qreal radius = 0; // in device pixels
};

const CapSprites& capSprites(QRgb rgb, qreal ratio) {
    thread_local std::map<std::pair<QRgb, qreal>, CapSprites> cache;
    auto [it, fresh] = cache.try_emplace({rgb, ratio});
    if (!fresh) return it->second;
    CapSprites& sprites = it->second;
    sprites.radius = MiniWaveformView::lineWidth * ratio / 2;
    const int side = int(std::ceil(2 * sprites.radius)) + 3;
    for (int fx = 0; fx < 4; ++fx)
        for (int fy = 0; fy < 4; ++fy) {
            QImage disc(side, side, QImage::Format_ARGB32_Premultiplied);
            disc.fill(Qt::transparent);
            QPainter painter(&disc);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgb(rgb));
            painter.drawEllipse(QPointF(1 + sprites.radius + fx / 4.0, 1 + sprites.radius + fy / 4.0), sprites.radius,
                                sprites.radius);
            painter.end();
            disc.setDevicePixelRatio(ratio);
            sprites.phases[std::size_t(fx)][std::size_t(fy)] = std::move(disc);
        }
    return sprites;
}

// Draws a round cap centred on `end` (layer coordinates) from the sprites.
void drawCap(QPainter& painter, const CapSprites& sprites, QPointF end, qreal ratio) {
    const auto place = [&](qreal logical, int& base) {
        const qreal corner = logical * ratio - sprites.radius - 1;
        base = int(std::floor(corner));
        int phase = int(std::lround((corner - base) * 4));
        if (phase == 4) {
            ++base;
            phase = 0;
        }
        return std::size_t(phase);
    };
    int x = 0, y = 0;
    const std::size_t fx = place(end.x(), x), fy = place(end.y(), y);
    painter.drawImage(QPointF(x / ratio, y / ratio), sprites.phases[fx][fy]);
}
} // namespace

void MiniWaveformView::paint(QPainter& painter, const QRectF& rect, std::span<const float> samples, const QColor& color) {
    std::vector<QLineF> lines = strokes(rect.size(), samples);
    if (lines.empty()) return;
    // The strokes overlap their neighbours and must read as one shape at the colour's alpha, as
    // one stroked path would; stroking such a path with round caps costs about thirty times what
    // the raster engine takes for opaque rectangles and small images. So each stroke is drawn as
    // its body (a rectangle of the line's width) and its two round caps (discs of that width),
    // opaque, into a layer laid down once at the colour's alpha.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF area = rect.adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
    const QPointF origin(std::floor(area.left()), std::floor(area.top()));
    const QSize size(int(std::ceil((area.right() - origin.x()) * ratio)), int(std::ceil((area.bottom() - origin.y()) * ratio)));
    if (size.isEmpty()) return;
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QColor opaque = color;
        opaque.setAlpha(255);
        const CapSprites& caps = capSprites(opaque.rgba(), ratio);
        QPainter into(&layer);
        into.setRenderHint(QPainter::Antialiasing);
        const QPointF shift = rect.topLeft() - origin;
        for (const QLineF& stroke : lines) {
            const QLineF line = stroke.translated(shift);
            const qreal top = std::min(line.y1(), line.y2()), bottom = std::max(line.y1(), line.y2());
            into.fillRect(QRectF(line.x1() - lineWidth / 2, top, lineWidth, bottom - top), opaque);
            drawCap(into, caps, line.p1(), ratio);
            drawCap(into, caps, line.p2(), ratio);
        }
    }
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(origin, layer);
    painter.restore();
}

void MiniWaveformView::paintRowCell(QPainter& painter, const QRectF& cell, const QByteArray& blob,
                                    const QColor& waveColor, const QColor& accent) {
    painter.save();
    painter.setClipPath(AppCorner::shape(cell, AppCorner::medium), Qt::IntersectClip);
    const std::vector<float> samples = samplesFromBlob(blob);
    if (!samples.empty()) {
        paint(painter, cell.adjusted(cellInset, 0, -cellInset, 0), samples, waveColor);
    } else {
        // The symbol tinted in the accent colour: its own alpha kept, its colour replaced.
        const int side = 16;
        QPixmap icon = Symbols::icon(QStringLiteral("waveform")).pixmap(side, side);
        {
            QPainter tint(&icon);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(icon.rect(), accent);
        }
        painter.setOpacity(painter.opacity() * 0.4);
        const QSizeF size = icon.deviceIndependentSize();
        painter.drawPixmap(QPointF(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2), icon);
    }
    painter.restore();
}

QPixmap MiniWaveformView::rowPlaceholder(const QColor& accent, qreal ratio) {
    struct Kept {
        QRgb accent;
        qreal ratio;
        qreal appRatio; // the symbol's pixmap follows the application's ratio
        QPixmap pixmap;
    };
    // A handful of entries at most (themes, screens); the last one used is nearly always it.
    static std::vector<Kept> kept;
    const QRgb rgb = accent.rgba();
    const qreal appRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    for (const Kept& k : kept)
        if (k.accent == rgb && k.ratio == ratio && k.appRatio == appRatio) return k.pixmap;
    if (kept.size() >= 16) kept.clear();
    QPixmap pixmap(cellSize * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter into(&pixmap);
        paintRowCell(into, QRectF(QPointF(0, 0), QSizeF(cellSize)), QByteArray(), QColor(), accent);
    }
    kept.push_back({rgb, ratio, appRatio, pixmap});
    return pixmap;
}

void MiniWaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), samples_, color_);
}

} // namespace vessa
