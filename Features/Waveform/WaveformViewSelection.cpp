// The range gestures on the content: a click clears the range and seeks, a drag of 5 px makes a
// new range, a 2 px drag of a handle moves one end, and the cursor follows what lies under the
// pointer. The player holds the committed range; the pane shows its own while dragging.
#include "Features/Waveform/WaveformView.h"

#include "Features/Waveform/AudioPlayerManager.h"
#include "Features/Waveform/WaveformZoomModel.h"

#include <QLineF>

#include <cmath>

namespace vessa {

double WaveformView::contentWidth() const { return content_->width(); }

double WaveformView::timeForX(double x) const { return RangeMath::timeForX(x, contentWidth(), displayedDuration()); }

double WaveformView::xForTime(double t) const { return RangeMath::xForTime(t, contentWidth(), displayedDuration()); }

WaveformView::Handle WaveformView::handleAt(QPointF position) const {
    const auto range = shownRange();
    if (!range) return Handle::none;
    const double half = kHandleWidth / 2;
    // The upper handle is drawn last, so it wins where both strips overlap.
    if (std::abs(position.x() - xForTime(range->second)) <= half) return Handle::upper;
    if (std::abs(position.x() - xForTime(range->first)) <= half) return Handle::lower;
    return Handle::none;
}

bool WaveformView::regionHit(QPoint position) const {
    const auto range = shownRange();
    if (!range || zoomModel_->isPinching()) return false;
    if (position.x() < xForTime(range->first) || position.x() > xForTime(range->second)) return false;
    return handleAt(position) == Handle::none; // the handles lie over the region
}

void WaveformView::setCursorShape(Qt::CursorShape shape) { content_->setCursor(shape); }

void WaveformView::contentPressed(QPointF position, Qt::MouseButton button) {
    if (button != Qt::LeftButton) return;
    press_ = Press{position, handleAt(position), false};
}

void WaveformView::contentMoved(QPointF position, Qt::MouseButtons buttons) {
    if (!press_ || !(buttons & Qt::LeftButton)) {
        // Hovering.
        if (handleAt(position) != Handle::none) {
            if (isDragging_ && !isAdjustingEdge_) return; // a new range is being dragged
            if (!isHoveringEdge_) {
                isHoveringEdge_ = true;
                updateContent();
            }
            setCursorShape(Qt::SizeHorCursor);
            return;
        }
        if (isHoveringEdge_) {
            isHoveringEdge_ = false;
            updateContent();
        }
        if (!isAdjustingEdge_) setCursorShape(Qt::IBeamCursor);
        return;
    }
    const double distance = QLineF(press_->start, position).length();
    if (press_->handle != Handle::none) {
        if (!press_->moved && distance < kEdgeDragThreshold) return;
        press_->moved = true;
        const auto committed = services_.player->activeSelection();
        if (isDraggingSelectionOut_ || !committed) return;
        isAdjustingEdge_ = true;
        isDragging_ = true;
        setCursorShape(Qt::SizeHorCursor);
        dragSelection_ = RangeMath::edgeDragRange(*committed, press_->handle == Handle::lower, press_->start.x(),
                                                  position.x(), contentWidth(), displayedDuration());
        updateContent();
        return;
    }
    if (!press_->moved && distance < kSelectionDragThreshold) return;
    press_->moved = true;
    if (isDraggingSelectionOut_ || isAdjustingEdge_) return;
    isDragging_ = true;
    dragSelection_ = RangeMath::dragRange(press_->start.x(), position.x(), contentWidth(), displayedDuration());
    updateContent();
}

void WaveformView::contentReleased(QPointF position, Qt::MouseButton button) {
    if (button != Qt::LeftButton || !press_) return;
    const Press press = *press_;
    press_.reset();
    AudioPlayerManager* player = services_.player;
    if (press.handle != Handle::none) {
        // A click on a handle does nothing; a drag commits without moving the playhead.
        if (!press.moved) return;
        if (isAdjustingEdge_ && dragSelection_) player->setActiveSelection(*dragSelection_);
        isAdjustingEdge_ = false;
        isDragging_ = false;
        dragSelection_.reset();
        updateContent();
        return;
    }
    if (press.moved) {
        if (isAdjustingEdge_ || isDraggingSelectionOut_) {
            isDragging_ = false;
        } else {
            isDragging_ = false;
            const auto range = RangeMath::dragRange(press.start.x(), position.x(), contentWidth(), displayedDuration());
            player->setActiveSelection(range);
            player->seek(range.first);
        }
        dragSelection_.reset();
        updateContent();
        return;
    }
    // A single click.
    if (zoomModel_->isPinching() || isAdjustingEdge_ || isHoveringEdge_) return;
    player->setActiveSelection(std::nullopt);
    player->seek(timeForX(position.x()));
}

void WaveformView::contentLeft() {
    if (isHoveringEdge_) {
        isHoveringEdge_ = false;
        updateContent();
    }
    setCursorShape(Qt::ArrowCursor);
}

} // namespace vessa
