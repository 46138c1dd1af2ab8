/*
 * Turns a list of crumbs into a row of flat buttons with chevrons between them, inside a scroll
 * area without scroll bars. Both setItems() and setOnNavigate() lead to rebuild(), which drops the
 * old widgets and makes new ones from the stored items and callback. A click hands the crumb's
 * navigation to the callback and leaves the items alone; new crumbs arrive through another
 * setItems().
 */
#include "Features/NavigationBar/BreadcrumbsView.h"

#include "DesignSystem/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

namespace vessa {

BreadcrumbsView::BreadcrumbsView(QWidget* parent) : QScrollArea(parent), row_(new QWidget), layout_(new QHBoxLayout(row_)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    row_->setAutoFillBackground(false);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    // The stretch stays last in the layout and takes the spare width, which keeps the crumbs on
    // the left.
    layout_->addStretch(1);
    setWidget(row_);
}

// Replaces the scroll area's own hint, which Qt caps, with the full size of the row. The vertical
// policy is Fixed, so this height is the height of the bar's crumbs.
QSize BreadcrumbsView::sizeHint() const {
    const QSize inner = row_->sizeHint();
    return QSize(inner.width(), inner.height());
}

void BreadcrumbsView::setItems(const QList<BreadcrumbItem>& items) {
    // Equal items keep their widgets, so repeated builds of the same location cost no new layout.
    if (items == items_ && buttons_.size() == items.size()) return;
    items_ = items;
    rebuild();
}

// Whether a crumb reacts to clicks depends on the callback and is settled while building, so
// existing crumbs are built again.
void BreadcrumbsView::setOnNavigate(std::function<void(const SidebarNavigation&)> onNavigate) {
    onNavigate_ = std::move(onNavigate);
    rebuild();
}

bool BreadcrumbsView::isClickable(int index) const {
    return index >= 0 && index < items_.size() && items_[index].navigation.has_value() && bool(onNavigate_);
}

void BreadcrumbsView::rebuild() {
    // Deleting a widget also takes it out of the layout, which leaves just the stretch and lets
    // the insert positions start at 0 again.
    for (auto* button : buttons_) delete button;
    for (auto* chevron : chevrons_) delete chevron;
    buttons_.clear();
    chevrons_.clear();

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    QColor faint = secondary;
    faint.setAlphaF(0.4f);
    const QIcon chevronIcon = Symbols::icon(QStringLiteral("chevron.right"));
    const int chevronSize = fontMetrics().height() * 3 / 4;

    int at = 0;
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new QToolButton(row_);
        // A long folder name is elided in the middle (its ends tell folders apart) and shown whole
        // as the tooltip, so one crumb can never push the others out of the bar.
        const QString shown = button->fontMetrics().elidedText(items_[i].title, Qt::ElideMiddle, kMaxCrumbWidth);
        button->setText(shown);
        if (shown != items_[i].title) button->setToolTip(items_[i].title);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        // HexArgb keeps the alpha of the placeholder colour; the default name format would drop it
        // and draw the text opaque.
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 1px 2px; color: %1; }")
                                  .arg(secondary.name(QColor::HexArgb)));
        if (isClickable(i)) {
            button->setCursor(Qt::PointingHandCursor);
            const SidebarNavigation target = *items_[i].navigation;
            connect(button, &QToolButton::clicked, this, [this, target] {
                if (onNavigate_) onNavigate_(target);
            });
        }
        // Three crumbs take positions 0, 2 and 4, their chevrons 1 and 3, and the stretch moves to
        // 5.
        layout_->insertWidget(at++, button, 0, Qt::AlignVCenter);
        buttons_.append(button);

        if (i + 1 < items_.size()) {
            auto* chevron = new QLabel(row_);
            QPixmap pixmap = chevronIcon.pixmap(chevronSize, chevronSize);
            if (!pixmap.isNull()) {
                // Tinted like secondary text at 40 %: the chevrons separate, they do not compete.
                QPixmap tinted(pixmap.size());
                // Set before painting: at a ratio of 2 the icon would otherwise cover a quarter of
                // the tinted pixmap.
                tinted.setDevicePixelRatio(pixmap.devicePixelRatio());
                tinted.fill(Qt::transparent);
                QPainter painter(&tinted);
                painter.drawPixmap(0, 0, pixmap);
                // SourceIn keeps the icon's alpha as the shape and takes the colour from the fill.
                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                painter.fillRect(tinted.rect(), faint);
                painter.end();
                chevron->setPixmap(tinted);
            } else {
                chevron->setText(QStringLiteral("›"));
            }
            chevron->setAccessibleName(QStringLiteral("›"));
            layout_->insertWidget(at++, chevron, 0, Qt::AlignVCenter);
            chevrons_.append(chevron);
        }
    }
    updateGeometry();
}

} // namespace vessa
