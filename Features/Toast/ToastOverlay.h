// The toast layer of the main window: a child widget that covers its parent, stays raised above
// every pane and lets the mouse through. While the toast manager shows a toast it draws the
// message in a capsule centred at the bottom; the capsule comes in from the bottom edge while it
// fades and grows from 90 % (a springy ease), and leaves the same way (ease in-out, 0.2 s).
#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

namespace vessa {

class ToastManager;

class ToastOverlay : public QWidget {
    Q_OBJECT
    // 0 hidden, 1 fully shown: drives the offset, the opacity and the scale together.
    Q_PROPERTY(double progress READ progress WRITE setProgress)
public:
    static constexpr int kShowMilliseconds = 300;
    static constexpr int kHideMilliseconds = 200;
    static constexpr int kBottomSpace = 40;
    static constexpr int kPaddingX = 20;
    static constexpr int kPaddingY = 12;
    // The message is centred and wraps at word boundaries (a long one takes more lines).
    static constexpr int kTextFlags = int(Qt::AlignCenter) | int(Qt::TextWordWrap);

    // Empty manager: ToastManager::shared(). The parent is the widget it covers.
    explicit ToastOverlay(QWidget* parent, ToastManager* manager = nullptr);

    double progress() const { return progress_; }
    void setProgress(double progress);
    QPropertyAnimation* animation() const { return animation_; }
    // The capsule's rectangle at full size and position, in this widget's coordinates.
    QRect capsuleRect() const;
    QString message() const;
    // Whether the toast is on screen or still animating out.
    bool isToastVisible() const { return isVisible() && progress_ > 0.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void showingChanged(bool showing);

    ToastManager& manager_;
    QPropertyAnimation* animation_;
    double progress_ = 0.0;
};

} // namespace vessa
