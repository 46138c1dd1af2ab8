#include "Features/Waveform/PlayheadCursorView.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vessa {

PlayheadCursorView::PlayheadCursorView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedWidth(viewWidth);
}

void PlayheadCursorView::place(qreal x, int laneTop, int laneHeight) {
    // The widget reaches `overhang` above the lanes so the raised triangle is not clipped.
    setGeometry(int(std::lround(x - viewWidth / 2.0)), laneTop - overhang, viewWidth, std::max(laneHeight, 0) + overhang);
}

void PlayheadCursorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(Qt::red));
    QPainterPath triangle;
    triangle.moveTo(0, 0);
    triangle.lineTo(viewWidth, 0);
    triangle.lineTo(viewWidth / 2.0, triangleHeight);
    triangle.closeSubpath();
    painter.drawPath(triangle);
    // The line starts below the triangle's slot in the stack; only the triangle is raised.
    const qreal lineTop = triangleHeight + overhang;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(viewWidth / 2.0 - 0.5, lineTop, 1, height() - lineTop), QColor(Qt::red));
}

} // namespace vessa
