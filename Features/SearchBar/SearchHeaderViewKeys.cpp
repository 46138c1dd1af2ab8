// The header's keys (the field's callbacks), the in-app focus shortcut and the global
// "focusSearch" key. The rules are SearchCompletion's; here they meet the model and the flags.
#include "Features/SearchBar/SearchHeaderView.h"

#include "Features/SearchBar/SearchViewModel.h"
#include "Features/SearchBar/UniversalMenuView.h"

#include "DesignSystem/ShortcutKeys.h"
#include "Extensions/Settings.h"
#include "Services/Helper/AppWindows.h"
#include "Services/Helper/GlobalShortcuts.h"

#include <QApplication>
#include <QShortcut>
#include <QTimer>

namespace vessa {

void SearchHeaderView::handleItemSelection(const CompletionItem& item) {
    const CompletionItem chosen = item; // the rows change under the writes
    runAction([&chosen](auto& s, auto& menu) { SearchCompletion::handleItemSelection(chosen, s, menu); });
}

// The rule writes to the model through the sink but changes only the copy of the flags. setMenu
// must receive that copy while menu_ still holds the old state: it compares the two and returns
// early when they are equal. If the rule edited menu_ in place, the field and the drop-down would
// not be updated for the new flags.
void SearchHeaderView::runAction(const std::function<void(SearchCompletion::Sink&, CompletionMenuState&)>& action) {
    CompletionMenuState next = menu_;
    auto s = sink();
    action(s, next);
    setMenu(next);
}

void SearchHeaderView::commitSelection() {
    const std::vector<CompletionItem> rows = rows_; // the rows change under the writes
    runAction([&rows](auto& s, auto& menu) { SearchCompletion::commit(rows, s, menu); });
}

void SearchHeaderView::cancel() { runAction(&SearchCompletion::cancel); }

void SearchHeaderView::handleBackspaceOnEmpty() { runAction(&SearchCompletion::handleBackspaceOnEmpty); }

// This bypasses runAction because the rule only reads the criteria and needs no sink. If it turns
// showHistoryMenu on, setMenu sees the flag differ and recomputes rows_ before the drop-down is
// refreshed.
void SearchHeaderView::openHistory() {
    CompletionMenuState next = menu_;
    completion_.openHistory(model_.criteria(), next);
    setMenu(next);
}

void SearchHeaderView::clearAll() { runAction(&SearchCompletion::clearAll); }

void SearchHeaderView::setFocused() {
    field_->setFocus(Qt::ShortcutFocusReason);
    // The focus can move elsewhere within that turn, so it is checked again before selecting. With
    // field_ as the timer's context object, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, field_, [field = field_] {
        if (field->hasFocus()) field->selectAll();
    });
}

std::optional<ShortcutValue> SearchHeaderView::focusSearchInAppShortcut() const {
    Settings& settings = sources_.settings ? *sources_.settings : Settings::shared();
    const QString stored = settings.get(SettingsKeys::focusSearchInAppShortcut);
    return AppInAppShortcuts::resolve(stored, AppInAppShortcuts::defaultFocusSearch);
}

// The order matters: applyInAppShortcut dereferences focusShortcut_, so the shortcut has to exist
// before the first call. That closing call installs the key already stored, since valueChanged
// only reports later changes.
void SearchHeaderView::setUpShortcuts() {
    focusShortcut_ = new QShortcut(this);
    focusShortcut_->setContext(Qt::WindowShortcut);
    connect(focusShortcut_, &QShortcut::activated, this, &SearchHeaderView::setFocused);
    Settings& settings = sources_.settings ? *sources_.settings : Settings::shared();
    connect(&settings, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::focusSearchInAppShortcut.name) applyInAppShortcut();
    });
    applyInAppShortcut();
}

void SearchHeaderView::applyInAppShortcut() {
    const auto shortcut = focusSearchInAppShortcut();
    // A disabled shortcut gets an empty sequence as well as being switched off, so the previous
    // key does not stay bound to it.
    focusShortcut_->setKey(shortcut ? ShortcutKeys::toKeySequence(*shortcut) : QKeySequence());
    focusShortcut_->setEnabled(shortcut.has_value());
}

std::function<void()> SearchHeaderView::focusSearchHandler(QPointer<SearchHeaderView> header) {
    return [header] {
        // The registration outlives the header it was made for; then the key does nothing.
        if (!header) return;
        // The window is opened before the field is focused, because in Qt a widget in an inactive
        // window receives the keyboard focus only once that window becomes active.
        if (header->sources_.openMainWindow) header->sources_.openMainWindow();
        else AppWindows::open(QStringLiteral("main"));
        header->setFocused();
    };
}

void SearchHeaderView::registerGlobalShortcut() {
    GlobalShortcuts& shortcuts = sources_.globalShortcuts ? *sources_.globalShortcuts : GlobalShortcuts::shared();
    // Passing this converts it to a QPointer, so the stored handler neither owns the header nor
    // dangles after it is gone.
    shortcuts.onKeyDown(GlobalShortcuts::focusSearch, focusSearchHandler(this));
}

} // namespace vessa
