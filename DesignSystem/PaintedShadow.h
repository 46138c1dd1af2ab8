// The soft shadow under a rounded panel, drawn from an image blurred once per shape and colour
// for the whole process. A graphics drop-shadow effect renders its widget offscreen and blurs it
// again on every paint, which made it one of the costliest parts of a window's first frame.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace vessa {

struct ShadowStyle {
    QColor color;
    int blurRadius = 0; // how far the shadow fades out around the shape
    QPointF offset;
};

class PaintedShadow {
public:
    explicit PaintedShadow(ShadowStyle style) : style_(style) {}
    // Draws the shadow of the rounded rectangle `shape` (painter coordinates), reaching up to
    // blurRadius beyond it after the offset; the panel itself is the caller's to paint on top.
    void paint(QPainter& painter, const QRectF& shape, qreal cornerRadius) const;
    // How far the shadow reaches beyond the shape on each side.
    int reach() const;
    const ShadowStyle& style() const { return style_; }

private:
    ShadowStyle style_;
};

} // namespace vessa
