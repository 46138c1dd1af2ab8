// A painted widget whose whole area is one click target: a left press released inside it is a
// click. The search bar's pills, chips, menu rows and popover rows share it.
#pragma once

#include <QLayout>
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

// Empties a layout whose widgets may be the very ones running the click that rebuilds it: they
// leave the layout now and are deleted later, not under their own feet.
inline void clearLayoutLater(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace vessa
