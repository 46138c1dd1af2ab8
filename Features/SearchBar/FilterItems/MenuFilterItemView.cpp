/*
 * Shows a filter pill whose click opens a popover of selectable rows. A new config redraws the
 * pill and, once a popover exists, either rebuilds the rows or only moves the checkmarks. The
 * popover is built at the first opening and kept, and its rows are filled in again before each
 * later one. Choosing an option only calls the owner's callback, so its checkmark changes when the
 * owner sends back a config with the new selection.
 */
#include "Features/SearchBar/FilterItems/MenuFilterItemView.h"

#include "Features/SearchBar/FilterItems/HoverableMenuButton.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace vessa {

MenuFilterItemView::MenuFilterItemView(Config config, QWidget* parent)
    : FilterPillButton(true, [this] { toggle(); }, parent) {
    setConfig(std::move(config));
}

void MenuFilterItemView::setConfig(Config config) {
    // Compared before config_ is overwritten, because the old options are gone afterwards.
    const bool rowsChanged = config.options != config_.options || config.clearTitle != config_.clearTitle;
    config_ = std::move(config);
    setContent(config_.systemImage, config_.title, config_.isActive);
    if (!popover_) return;
    if (rowsChanged) return rebuildRows();
    // Same rows: only the checkmarks follow the new selection.
    const QList<HoverableMenuButton*> all = rows();
    if (all.isEmpty()) return;
    all.front()->setChecked(config_.selectedOptions.isEmpty());
    // Row 0 is the clear row, so row i belongs to option i - 1: with three options, row 3 takes
    // its checkmark from options[2].
    for (qsizetype i = 1; i < all.size() && i - 1 < config_.options.size(); ++i)
        all[i]->setChecked(config_.selectedOptions.contains(config_.options[i - 1]));
}

bool MenuFilterItemView::isPresented() const { return popover_ && popover_->isVisible(); }

QList<HoverableMenuButton*> MenuFilterItemView::rows() const {
    if (!rowsHolder_) return {};
    return rowsHolder_->findChildren<HoverableMenuButton*>(Qt::FindDirectChildrenOnly);
}

void MenuFilterItemView::toggle() {
    if (isPresented()) {
        popover_->hide();
        return;
    }
    if (!popover_) {
        popover_ = new FilterPopover(this);
        auto* scroll = new QScrollArea(popover_);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        rowsHolder_ = new QWidget;
        rowsHolder_->setMinimumWidth(140);
        new QVBoxLayout(rowsHolder_);
        rowsHolder_->layout()->setContentsMargins(0, 0, 0, 0);
        rowsHolder_->layout()->setSpacing(0);
        // The scroll area takes ownership here, so the holder is created without a parent. It then
        // sits inside the viewport, which is why rebuildRows looks two parents up for the scroll
        // area.
        scroll->setWidget(rowsHolder_);
        popover_->contentLayout()->addWidget(scroll);
    }
    rebuildRows();
    popover_->present();
}

void MenuFilterItemView::rebuildRows() {
    auto* layout = static_cast<QVBoxLayout*>(rowsHolder_->layout());
    clearLayoutLater(layout); // a row's own action may rebuild the rows
    // The callback is read from config_ at the click, so rows kept through a setConfig still call
    // the newest one.
    layout->addWidget(new HoverableMenuButton(config_.clearTitle, config_.selectedOptions.isEmpty(), [this] {
        if (config_.onClear) config_.onClear();
        if (popover_) popover_->hide();
    }, rowsHolder_));
    layout->addWidget(FilterPopover::divider(rowsHolder_));
    for (const QVariant& option : config_.options) {
        const QString title = config_.optionTitle ? config_.optionTitle(option) : option.toString();
        // The option is captured by value, since config_.options can be replaced while the row
        // exists.
        layout->addWidget(new HoverableMenuButton(title, config_.selectedOptions.contains(option), [this, option] {
            if (config_.onToggle) config_.onToggle(option);
        }, rowsHolder_));
    }
    layout->addStretch();
    // The scroll area shows every row up to a sensible height, then scrolls.
    if (auto* scroll = qobject_cast<QScrollArea*>(rowsHolder_->parentWidget() ? rowsHolder_->parentWidget()->parentWidget() : nullptr))
        scroll->setMinimumHeight(std::min(rowsHolder_->sizeHint().height(), 360));
}

} // namespace vessa
