/*
 * Draws one popover row, a title at the left and a checkmark at the right, and runs its action on
 * a click. Hover and checked state are plain flags that ask for a repaint when they change. Both
 * painting and measuring build the row anew through row(), so there is no cache to clear when a
 * flag, font or palette changes.
 */
#include "Features/SearchBar/FilterItems/HoverableMenuButton.h"

#include <QMouseEvent>
#include <QPainter>

namespace vessa {

namespace {
constexpr qreal kOuterInset = 4; // outside the row's background, both sides
}

HoverableMenuButton::HoverableMenuButton(const QString& title, bool isChecked, std::function<void()> action, QWidget* parent)
    : ClickableWidget(parent), title_(title), checked_(isChecked), action_(std::move(action)) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HoverableMenuButton::setChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    update();
}

PillRow HoverableMenuButton::row() const {
    const QColor text = hovered_ ? QColor(Qt::white) : primaryColor();
    PillRow row;
    row.items.push_back(PillItem::label(title_, text, styleFont(TextStyle::body)));
    // The stretch takes the spare width and pushes the checkmark to the right edge.
    row.items.push_back(PillItem::stretch());
    // The checkmark keeps its room unchecked, so rows line up and do not jump.
    PillItem check = PillItem::symbol(QStringLiteral("checkmark"), text, sizedFont(12, QFont::Bold));
    check.opacity = checked_ ? 1 : 0;
    row.items.push_back(check);
    row.padding = QMarginsF(8, 4, 8, 4);
    row.spacing = 8;
    row.cornerRadius = 4;
    if (hovered_) row.fill = withAlpha(accentColor(), 0.6);
    return row;
}

QSize HoverableMenuButton::sizeHint() const {
    // Adds the inset that paintEvent() takes off again. Contents 100.4 wide give 108.4, rounded to
    // 108 and raised to 109, which leaves 101 for the row.
    return (row().sizeHint() + QSizeF(2 * kOuterInset, 0)).toSize() + QSize(1, 0);
}

void HoverableMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    row().paint(painter, QRectF(rect()).adjusted(kOuterInset, 0, -kOuterInset, 0));
}

void HoverableMenuButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void HoverableMenuButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void HoverableMenuButton::onClicked() {
    // A row may be made without an action; calling the empty function would throw.
    if (action_) action_();
}

} // namespace vessa
