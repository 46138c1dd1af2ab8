#include "DesignSystem/RoundedPanel.h"

#include "DesignSystem/SerialPaint.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <deque>

namespace vessa::RoundedPanel {

namespace {

struct Cached {
    QSize size;
    qreal ratio;
    qreal radius;
    QRgb fill;
    bool outlined;
    QPixmap pixmap;
};

// Widths change as panes are resized: a few recent shapes are kept, the oldest dropped.
constexpr std::size_t kKept = 32;

// Bands of scan lines few enough that no single fill of the curved path reaches the engine's
// thread hand-off, even with an outline's spans on every line.
constexpr int kRenderBand = 16;

QPainterPath shapeOf(const QSize& size, const Style& style) {
    const QRectF area(QPointF(0, 0), QSizeF(size));
    QPainterPath shape;
    if (style.outline.isValid()) shape.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), style.radius, style.radius);
    else shape.addRoundedRect(area, style.radius, style.radius);
    return shape;
}

// Runs `draw` once per band of `height` rows, clipped to it: a clip keeps each fill's spans to
// its band, and the pixels are those of one unclipped pass.
template <typename Draw>
void inBands(QPainter& painter, const QRect& area, qreal ratio, Draw draw) {
    const int rows = std::max(1, int(kRenderBand / std::max(ratio, 1.0)));
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top)));
        draw();
    }
    painter.setClipping(false);
}

QPixmap render(const QSize& size, qreal ratio, const Style& style) {
    QPixmap out(size * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = shapeOf(size, style);
    inBands(painter, QRect(QPoint(0, 0), size), ratio, [&] { painter.fillPath(shape, style.fill); });
    return out;
}

} // namespace

QPixmap fillPixmap(const QSize& size, qreal devicePixelRatio, const Style& style) {
    if (size.isEmpty()) return {};
    static std::deque<Cached> kept;
    // The outline's presence insets the shape.
    const bool outlined = style.outline.isValid();
    for (const Cached& entry : kept)
        if (entry.size == size && entry.ratio == devicePixelRatio && entry.radius == style.radius &&
            entry.fill == style.fill.rgba() && entry.outlined == outlined)
            return entry.pixmap;
    if (kept.size() >= kKept) kept.pop_front();
    kept.push_back({size, devicePixelRatio, style.radius, style.fill.rgba(), outlined, render(size, devicePixelRatio, style)});
    return kept.back().pixmap;
}

void paint(QPainter& painter, const QRect& rect, const Style& style) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap fill = fillPixmap(rect.size(), ratio, style);
    if (fill.isNull()) return;
    SerialPaint::drawPixmap(painter, rect.topLeft(), fill);
    if (!style.outline.isValid()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style.outline, 1));
    painter.setBrush(Qt::NoBrush);
    const QPainterPath shape = shapeOf(rect.size(), style).translated(rect.topLeft());
    inBands(painter, rect, ratio, [&] { painter.drawPath(shape); });
    painter.restore();
}

BaseFilledWidget::BaseFilledWidget(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void BaseFilledWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, palette().color(QPalette::Base));
    paintContent(painter);
}

} // namespace vessa::RoundedPanel
