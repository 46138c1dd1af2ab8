/*
 * Holds one zoom level and one anchor and turns slider, wheel and pinch input into changes of
 * them. The setters and the pinch store the anchor first and then go through applyZoom, which
 * clamps the zoom and emits level and anchor together, so a listener gets the anchor that belongs
 * to the change.
 */
#include "Features/Waveform/WaveformZoomModel.h"

#include "Features/Waveform/WorkspaceGeometry.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vessa {

WaveformZoomModel::WaveformZoomModel(QObject* parent) : QObject(parent) {}

void WaveformZoomModel::setZoomSliderHovering(bool hovering) {
    if (hovering == isZoomSliderHovering_) return;
    isZoomSliderHovering_ = hovering;
    emit zoomSliderHoveringChanged(hovering);
}

void WaveformZoomModel::applyZoom(qreal zoom) {
    const qreal clamped = WorkspaceGeometry::clampZoom(zoom);
    // No signal when clamping leaves the zoom as it was, as when a pinch goes on at the upper
    // limit.
    if (clamped == zoomLevel_) return;
    zoomLevel_ = clamped;
    emit zoomLevelChanged(zoomLevel_, activeZoomAnchor_);
}

void WaveformZoomModel::setZoomLevel(qreal zoom, double playerProgress) {
    // Tested before the anchor is touched, so a request that changes nothing, such as 25 at zoom
    // 20, keeps the old anchor.
    if (WorkspaceGeometry::clampZoom(zoom) == zoomLevel_) return;
    // Outside a pinch the playhead stays at the same fraction of the visible width.
    if (!isPinching_ && std::isfinite(playerProgress)) activeZoomAnchor_ = std::clamp(playerProgress, 0.0, 1.0);
    applyZoom(zoom);
}

void WaveformZoomModel::zoomAt(qreal zoom, double anchor) {
    if (WorkspaceGeometry::clampZoom(zoom) == zoomLevel_) return;
    if (std::isfinite(anchor)) activeZoomAnchor_ = std::clamp(anchor, 0.0, 1.0);
    applyZoom(zoom);
}

void WaveformZoomModel::reset(double playerProgress) {
    // Stays 0 if the zoom is already 1; otherwise setZoomLevel may replace it with the progress.
    activeZoomAnchor_ = 0;
    setZoomLevel(1, playerProgress);
}

void WaveformZoomModel::beginPinch() {
    isPinching_ = true;
    lastZoomGestureValue_ = 1;
}

void WaveformZoomModel::pinch(qreal delta, std::optional<double> anchor) {
    if (!std::isfinite(delta)) return;
    if (anchor) {
        activeZoomAnchor_ = std::clamp(*anchor, 0.0, 1.0);
        std::printf("Zoom anchor: %.3f\n", activeZoomAnchor_);
        std::fflush(stdout);
    }
    // m, the gesture's magnification since it began, is the running product of the steps; each
    // change applies only the step since the last one, so the pinch continues from any zoom.
    const qreal m = lastZoomGestureValue_ * (1 + delta);
    // A delta of -1 or less is skipped: it would store a product of zero or below, and the next
    // step divides by it.
    if (m <= 0) return;
    // At zoom 2 with a product of 1.1, a delta of 0.1 gives m = 1.21 and a zoom of 2.2. Only the
    // ratio counts, so at the limit of 20 a step of -0.1 takes effect at once and gives 18.
    applyZoom(zoomLevel_ * m / lastZoomGestureValue_);
    lastZoomGestureValue_ = m;
}

void WaveformZoomModel::endPinch() {
    isPinching_ = false;
    lastZoomGestureValue_ = 1;
}

std::optional<double> WaveformZoomModel::pinchAnchor(const QWidget* workspace, QPointF globalPosition) {
    if (!workspace || !QApplication::activeWindow() || workspace->width() <= 0) return std::nullopt;
    // Taken in global coordinates: a pointer 300 px into a workspace 1200 px wide gives 0.25.
    const double left = workspace->mapToGlobal(QPointF(0, 0)).x();
    return std::clamp((globalPosition.x() - left) / workspace->width(), 0.0, 1.0);
}

bool WaveformZoomModel::handleNativeGesture(const QNativeGestureEvent& event, const QWidget* workspace) {
    switch (event.gestureType()) {
    case Qt::BeginNativeGesture:
        beginPinch();
        return true;
    case Qt::EndNativeGesture:
        endPinch();
        return true;
    case Qt::ZoomNativeGesture:
        if (!isPinching_) beginPinch(); // a platform that sends no begin still brackets the pinch
        pinch(event.value(), pinchAnchor(workspace, event.globalPosition()));
        return true;
    default:
        return false;
    }
}

} // namespace vessa
