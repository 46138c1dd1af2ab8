// A rounded, antialiased panel background: a fill blended from a pixmap kept per shape, colour and
// device pixel ratio for the whole process, and an optional hairline outline. Filling the curved
// path directly rasterises it on every paint, and a path as tall as a banner has enough spans
// for the raster engine to hand it to the thread pool; the kept pixmap is blended in bands.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

class QPainter;
class QPixmap;

namespace vessa::RoundedPanel {

struct Style {
    qreal radius = 0;
    QColor fill;
    // No outline when invalid; a 1-pixel pen along the shape inset by half a pixel otherwise.
    QColor outline;
};

// The panel filling `rect` (painter coordinates, untransformed painter), as an antialiased
// painter filling (and stroking) the rounded rectangle itself would draw it.
void paint(QPainter& painter, const QRect& rect, const Style& style);

// The fill `paint` blends, on clear pixels, `size` at `devicePixelRatio`. The outline is stroked
// over it directly (in bands): a thin pen's curve blends some pixels twice, which a pixmap on
// clear pixels could not give to the pixel.
QPixmap fillPixmap(const QSize& size, qreal devicePixelRatio, const Style& style);

// A widget on a rounded fill of the palette's Base colour, filled directly with antialiasing
// (the search row, the welcome card); a subclass paints its content over the fill.
class BaseFilledWidget : public QWidget {
public:
    explicit BaseFilledWidget(qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    // After the fill, with the painter still antialiased.
    virtual void paintContent(QPainter&) {}

private:
    qreal radius_;
};

} // namespace vessa::RoundedPanel
