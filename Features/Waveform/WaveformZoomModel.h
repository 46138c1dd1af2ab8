// WaveformZoomModel: the preview pane's zoom state. A pinch (native zoom gestures between a begin
// and an end) multiplies the zoom step by step and anchors it under the pointer; any other change
// (the slider, the reset on loading) anchors it at the player's progress, which the caller passes;
// Ctrl+wheel, the pinch of a mouse, anchors it where the caller says.
#pragma once

#include <QObject>

#include <optional>

class QNativeGestureEvent;
class QWidget;

namespace vessa {

class WaveformZoomModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal zoomLevel READ zoomLevel NOTIFY zoomLevelChanged)
public:
    explicit WaveformZoomModel(QObject* parent = nullptr);

    qreal zoomLevel() const { return zoomLevel_; }
    double activeZoomAnchor() const { return activeZoomAnchor_; }
    qreal lastZoomGestureValue() const { return lastZoomGestureValue_; }
    bool isPinching() const { return isPinching_; }
    bool isZoomSliderHovering() const { return isZoomSliderHovering_; }
    void setZoomSliderHovering(bool hovering);

    // A zoom change outside a pinch: clamped to 1 to 20, anchored at the player's progress.
    void setZoomLevel(qreal zoom, double playerProgress);
    // A zoom change about a point the caller chose (Ctrl+wheel under the pointer): clamped to 1 to
    // 20, anchored at `anchor` (0 to 1) rather than at the player's progress.
    void zoomAt(qreal zoom, double anchor);
    // A newly loaded file: zoom 1, anchor 0 (then the progress, as for any change of zoom).
    void reset(double playerProgress);

    void beginPinch();
    // One step of a pinch: the gesture's magnification grew by (1 + delta). The anchor, when
    // known, is the pointer's fraction of the workspace width.
    void pinch(qreal delta, std::optional<double> anchor);
    void endPinch();

    // Feeds a native gesture event received by `workspace`; true when it was a pinch event.
    bool handleNativeGesture(const QNativeGestureEvent& event, const QWidget* workspace);
    // The pointer's fraction of the workspace width, 0 to 1; none without an active window.
    static std::optional<double> pinchAnchor(const QWidget* workspace, QPointF globalPosition);

signals:
    void zoomLevelChanged(qreal zoomLevel, double anchor);
    void zoomSliderHoveringChanged(bool hovering);

private:
    void applyZoom(qreal zoom);

    qreal zoomLevel_ = 1;
    bool isZoomSliderHovering_ = false;
    qreal lastZoomGestureValue_ = 1;
    double activeZoomAnchor_ = 0;
    bool isPinching_ = false;
};

} // namespace vessa
