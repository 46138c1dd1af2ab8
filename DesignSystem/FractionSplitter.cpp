#include "DesignSystem/FractionSplitter.h"

#include "DesignSystem/SerialPaint.h"
#include "Extensions/Settings.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

namespace vessa {

FractionSplitter::FractionSplitter(Qt::Orientation orientation, FractionSplitterConfig config, Settings& settings,
                                   QWidget* parent)
    : QSplitter(orientation, parent), config_(std::move(config)), settings_(settings),
      fraction_(SplitFraction::fromStored(settings.find(config_.key), config_.key.defaultValue, config_.bounds)),
      anchorFraction_(fraction_) {
    setHandleWidth(kHandleWidth);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    connect(this, &QSplitter::splitterMoved, this, [this](int position, int) { onMoved(position); });
}

void FractionSplitter::setPanes(QWidget* first, QWidget* second) {
    for (QWidget* pane : {first, second}) {
        if (!pane) continue;
        leaveLengthToFraction(pane);
        addWidget(pane);
    }
    setStretchFactor(0, 1);
    setStretchFactor(1, 1);
    applySizes();
}

void FractionSplitter::setSecondPane(QWidget* second) {
    if (count() != 1 && !(count() == 2 && widget(1) == second)) return;
    leaveLengthToFraction(second);
    // Made explicit before it is added, so a pane asked hidden is never shown on the way in (a
    // pane made with this splitter as its parent is in it already).
    second->setVisible(!secondHidden_);
    if (indexOf(second) != 1) addWidget(second);
    setStretchFactor(1, 1);
    handle(1)->setVisible(!secondHidden_);
    applySizes();
}

void FractionSplitter::leaveLengthToFraction(QWidget* pane) const {
    // The fraction alone decides the lengths: QSplitter would otherwise hold each pane at its
    // minimum size hint and the panes would drift away from the stored fraction.
    if (orientation() == Qt::Horizontal) pane->setMinimumWidth(1);
    else pane->setMinimumHeight(1);
}

int FractionSplitter::length() const { return orientation() == Qt::Horizontal ? width() : height(); }

int FractionSplitter::availableLength() const {
    return std::max(0, length() - (isSecondHidden() ? 0 : handleWidth()));
}

void FractionSplitter::setFraction(double fraction) {
    fraction_ = SplitFraction::clamped(fraction, config_.bounds);
    if (resizeLength() > 0) anchor();
    else anchorFraction_ = fraction_;
    applySizes();
    store();
}

double FractionSplitter::resizeLength() const { return double(length() - handleWidth()); }

void FractionSplitter::anchor() {
    anchorFraction_ = fraction_;
    anchorLength_ = resizeLength();
    anchorPending_ = false;
}

void FractionSplitter::setSecondHidden(bool hidden) {
    secondHidden_ = hidden;
    if (count() < 2) return;
    widget(1)->setVisible(!hidden);
    // QSplitter would hide the handle only on its next recalculation, after a first layout that
    // still leaves room for it; hiding it now lets the first layout give the panes their lengths.
    handle(1)->setVisible(!hidden);
    applySizes();
}

void FractionSplitter::finishDrag() { store(); }

QSplitterHandle* FractionSplitter::createHandle() { return new FractionSplitterHandle(orientation(), this); }

void FractionSplitter::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    // Before the anchor (the window is still being laid out) the fraction stands as restored.
    if (isAnchored() && resizeLength() > 0)
        fraction_ = SplitFraction::resized(anchorFraction_, anchorLength_, resizeLength(), config_.keptSide,
                                           config_.bounds);
    applySizes();
}

void FractionSplitter::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    if (isAnchored() || anchorPending_) return;
    // The layouts already posted (a pane put in a shown window, the window's own) run first; the
    // length the split has then is the one the restored fraction belongs to.
    anchorPending_ = true;
    QTimer::singleShot(0, this, [self = QPointer<FractionSplitter>(this)] {
        if (!self || !self->anchorPending_) return;
        self->anchorPending_ = false;
        if (!self->isAnchored() && self->isVisible() && self->resizeLength() > 0) self->anchor();
    });
}

void FractionSplitter::applySizes() {
    if (count() < 2 || length() <= 0) return;
    const auto [first, second] = SplitFraction::lengths(fraction_, availableLength(), isSecondHidden());
    applying_ = true;
    setSizes({first, second});
    applying_ = false;
}

void FractionSplitter::onMoved(int position) {
    if (applying_ || isSecondHidden()) return;
    const double next = SplitFraction::dragged(position, availableLength(), config_.bounds);
    fraction_ = next;
    anchor();
    // Hold the divider between the least shares while the pointer goes past them.
    const auto [first, second] = SplitFraction::lengths(fraction_, availableLength(), false);
    if (first != position) {
        applying_ = true;
        setSizes({first, second});
        applying_ = false;
    }
}

void FractionSplitter::store() {
    if (config_.key.name.isEmpty()) return;
    if (settings_.find(config_.key) == fraction_) return;
    settings_.set(config_.key, fraction_);
}

FractionSplitterHandle::FractionSplitterHandle(Qt::Orientation orientation, FractionSplitter* parent)
    : QSplitterHandle(orientation, parent), splitter_(parent) {}

QColor FractionSplitterHandle::lineColor() { return QColor(128, 128, 128, 51); }

void FractionSplitterHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (orientation() == Qt::Horizontal) {
        SerialPaint::fillRect(painter, QRect(width() / 2, 0, 1, height()), lineColor());
    } else {
        painter.fillRect(QRect(0, height() / 2, width(), 1), lineColor());
    }
}

void FractionSplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
    QSplitterHandle::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) splitter_->finishDrag();
}

} // namespace vessa
