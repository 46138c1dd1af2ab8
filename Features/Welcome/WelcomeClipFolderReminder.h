// The reminder that opens under "Get Started" while no usable clip folder is stored: a popup
// frame with an arrow pointing up at its anchor. A click elsewhere closes it.
#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;

namespace vessa {

class WelcomeClipFolderReminder : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kArrowHeight = 8;

    explicit WelcomeClipFolderReminder(QWidget* parent = nullptr);

    // Opens it with its arrow at the middle of the anchor's bottom edge.
    void showBelow(QWidget* anchor);
    QPointer<QWidget> anchor() const { return anchor_; }
    // Where the arrow's tip is, in the frame's coordinates: over the anchor's middle, as far as
    // the rounded corners allow.
    int arrowTipX() const;

signals:
    // It was closed, by a click elsewhere or by its owner.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<QWidget> anchor_;
};

} // namespace vessa
