// A painted widget whose whole area is one click target: a left press released inside it is a
// click. The search bar's pills, chips, menu rows and popover rows share it.
#pragma once

#include <QMouseEvent>
#include <QWidget>

namespace vessa {

class ClickableWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    virtual void onClicked() = 0;

    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressed_ = false;
        event->accept();
        if (click) onClicked();
    }

private:
    bool pressed_ = false;
};

} // namespace vessa
