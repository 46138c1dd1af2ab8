// The header's drop-down: a child overlay of the top-level window, 480 wide at (16, 56) from the
// header's top left, raised above everything, fading in and out. Rows come from SearchCompletion.
#include "Features/SearchBar/SearchHeaderView.h"

#include "Features/SearchBar/SearchViewModel.h"

#include "Features/SearchBar/UniversalMenuView.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace vessa {

namespace {
constexpr QPoint kDropDownOffset(16, 56);
constexpr int kFadeMilliseconds = 150;
} // namespace

void SearchHeaderView::ensureDropDown() {
    if (dropDown_) return;
    dropDown_ = new UniversalMenuView(window());
    dropDown_->hide();
    dropDown_->setFolderSource(sources_.folders);
    dropDown_->setOnSelect([this](const CompletionItem& item) { handleItemSelection(item); });
    dropDown_->setOnHover([this](int index) {
        CompletionMenuState next = menu_;
        next.menuSelectionIndex = index;
        setMenu(next);
    });
    dropDownOpacity_ = new QGraphicsOpacityEffect(dropDown_);
    dropDownOpacity_->setOpacity(0);
    dropDown_->setGraphicsEffect(dropDownOpacity_);
    dropDownFade_ = new QPropertyAnimation(dropDownOpacity_, "opacity", dropDown_);
    dropDownFade_->setDuration(kFadeMilliseconds);
    connect(dropDownFade_, &QPropertyAnimation::finished, dropDown_, [this] {
        if (!menu_.visible() && dropDown_) dropDown_->hide();
    });
}

void SearchHeaderView::placeDropDown() {
    QWidget* host = dropDown_->parentWidget();
    const QPoint origin = host == this ? QPoint(0, 0) : mapTo(host, QPoint(0, 0));
    dropDown_->move(origin + kDropDownOffset);
    dropDown_->raise();
}

void SearchHeaderView::fadeDropDown(bool show) {
    dropDownFade_->stop();
    dropDownFade_->setStartValue(dropDownOpacity_->opacity());
    dropDownFade_->setEndValue(show ? 1.0 : 0.0);
    if (show) {
        placeDropDown();
        dropDown_->show();
    }
    dropDownFade_->start();
}

void SearchHeaderView::setMenu(const CompletionMenuState& menu) {
    if (menu == menu_) return;
    const bool rowsDependOnFlags = menu.showHistoryMenu != menu_.showHistoryMenu;
    menu_ = menu;
    if (rowsDependOnFlags) rows_ = completion_.completionItems(model_.criteria(), menu_);
    field_->update(fieldConfig());
    refreshMenu();
}

void SearchHeaderView::refreshMenu() {
    // Nothing is built in a window on its way out: hiding, closing or destroying it takes the
    // focus from the field, and inside ~QWidget the window's own parts (its layout, its focus
    // chain) are gone by then. A window shown again gets the rows with its next refresh.
    if (window()->isHidden()) return;
    if (!isVisible() && !dropDown_) return; // nothing to show before the header is on screen
    ensureDropDown();
    // The drop-down follows the header's window if the header was moved into another one.
    if (dropDown_->parentWidget() != window()) {
        dropDown_->setParent(window());
        dropDown_->hide();
    }
    dropDown_->setIsChinese(isChinese());
    dropDown_->setItems(rows_);
    dropDown_->setSelectedIndex(menu_.menuSelectionIndex);
    const bool visible = menu_.visible();
    const bool fadingIn = dropDownFade_->state() == QAbstractAnimation::Running && dropDownFade_->endValue().toDouble() > 0.5;
    if (visible && (!dropDown_->isVisible() || (!fadingIn && dropDownOpacity_->opacity() < 1))) fadeDropDown(true);
    else if (!visible && dropDown_->isVisible() && (fadingIn || dropDownOpacity_->opacity() > 0)) fadeDropDown(false);
    if (visible) placeDropDown();
}

} // namespace vessa
