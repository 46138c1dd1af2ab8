/*
 * A slider for the zoom whose whole-number positions are the zoom times stepsPerUnit. Moving it
 * emits a request, which bind() passes to the zoom model; the model's answer comes back through
 * showZoomLevel with signals blocked, so the two do not chase each other. Hovering makes the
 * slider opaque and is reported to the model.
 */
#include "Features/Waveform/ZoomSlider.h"

#include "Features/Waveform/WaveformZoomModel.h"
#include "Features/Waveform/WorkspaceGeometry.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QSignalBlocker>

#include <cmath>

namespace vessa {

ZoomSlider::ZoomSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent), opacity_(new QGraphicsOpacityEffect(this)) {
    setRange(int(WorkspaceGeometry::minZoom * stepsPerUnit), int(WorkspaceGeometry::maxZoom * stepsPerUnit));
    setFixedWidth(100);
    setFixedHeight(sizeHint().height() + 6);
    setContentsMargins(0, 4, 0, 4);
    opacity_->setOpacity(idleOpacity);
    setGraphicsEffect(opacity_);
    // Connected after setRange, so that a value moved by the new range sends no request.
    connect(this, &QSlider::valueChanged, this, [this](int v) { emit zoomLevelRequested(qreal(v) / stepsPerUnit); });
}

void ZoomSlider::showZoomLevel(qreal zoom) {
    // Otherwise a zoom between two slider positions would be requested back as the rounded one.
    const QSignalBlocker block(this);
    setValue(int(std::lround(WorkspaceGeometry::clampZoom(zoom) * stepsPerUnit)));
}

qreal ZoomSlider::opacity() const { return opacity_->opacity(); }

// Call it once per slider and model, as a second call would connect everything twice. An empty
// `playerProgress` counts as 0.
void ZoomSlider::bind(WaveformZoomModel* model, std::function<double()> playerProgress) {
    showZoomLevel(model->zoomLevel());
    connect(this, &ZoomSlider::zoomLevelRequested, model,
            [model, playerProgress](qreal zoom) { model->setZoomLevel(zoom, playerProgress ? playerProgress() : 0); });
    connect(model, &WaveformZoomModel::zoomLevelChanged, this, [this](qreal zoom) { showZoomLevel(zoom); });
    connect(this, &ZoomSlider::hoveringChanged, model, &WaveformZoomModel::setZoomSliderHovering);
}

void ZoomSlider::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before QSlider opens its own on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
    QSlider::paintEvent(event);
}

void ZoomSlider::enterEvent(QEnterEvent* event) {
    opacity_->setOpacity(1.0);
    emit hoveringChanged(true);
    QSlider::enterEvent(event);
}

void ZoomSlider::leaveEvent(QEvent* event) {
    opacity_->setOpacity(idleOpacity);
    emit hoveringChanged(false);
    QSlider::leaveEvent(event);
}

} // namespace vessa
