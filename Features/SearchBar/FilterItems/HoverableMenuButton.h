// One row of a filter popover: the title, a flexible space and a checkmark when checked. The
// whole row is the click target; under the pointer it is drawn white on the accent colour.
#pragma once

#include "DesignSystem/PillPainter.h"

#include "Features/SearchBar/ClickableWidget.h"

#include <functional>

namespace vessa {

class HoverableMenuButton : public ClickableWidget {
    Q_OBJECT
public:
    HoverableMenuButton(const QString& title, bool isChecked, std::function<void()> action, QWidget* parent = nullptr);

    QString title() const { return title_; }
    bool isChecked() const { return checked_; }
    void setChecked(bool checked);
    bool isHovered() const { return hovered_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void onClicked() override;

private:
    PillRow row() const;

    QString title_;
    bool checked_;
    std::function<void()> action_;
    bool hovered_ = false;
};

} // namespace vessa
