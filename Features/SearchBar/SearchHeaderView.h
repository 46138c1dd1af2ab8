// SearchHeaderView: the search bar above the results. A search row (magnifier, pills, the search
// field, the AND/OR toggle, the clear button), the drop-down under the field (an overlay of the
// top-level window) and the filter bar. It edits the criteria of the search state model, one
// model call per write, and owns the menu flags, the highlighted row and the focus rules; the
// rules themselves live in SearchCompletion. Split by concern: the drop-down in
// SearchHeaderViewMenu.cpp, keys and shortcuts in SearchHeaderViewKeys.cpp.
#pragma once

#include "DesignSystem/PaintedShadow.h"
#include "Features/SearchBar/QueryPills.h"
#include "Features/SearchBar/SearchCompletion.h"
#include "Features/SearchBar/VessaTextField.h"
#include "Extensions/ShortcutValue.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;
class QShortcut;
class QToolButton;
class QPushButton;

namespace vessa {

class FilterBarView;
class FolderTreeSource;
class GlobalShortcuts;
class LibraryManager;
class SearchHistoryManager;
class SearchViewModel;
class Settings;
class TagSource;
class UniversalMenuView;

// What the header reads besides the model; empty members take the app's shared instances.
struct SearchHeaderSources {
    TagSource* tags = nullptr;               // none: no tags to pick yet
    FolderTreeSource* folders = nullptr;     // none: history scopes read "Folder"
    SearchHistoryManager* history = nullptr; // SearchHistoryManager::shared()
    LibraryManager* library = nullptr;       // LibraryManager::shared()
    Settings* settings = nullptr;            // Settings::shared()
    GlobalShortcuts* globalShortcuts = nullptr; // GlobalShortcuts::shared()
    SearchCompletion::UCSLookup ucsLookup;   // UCSViewModel::shared().getFlatUCSTokens
    TagChipFactory tagChips;                 // TagChipView
    std::function<void()> openMainWindow;    // AppWindows::open("main")
};

class SearchHeaderView : public QWidget {
    Q_OBJECT
public:
    using Sources = SearchHeaderSources;

    SearchHeaderView(SearchViewModel& model, std::function<void(const SearchScope&)> onRestoreScope, Sources sources = {},
                     QWidget* parent = nullptr);
    ~SearchHeaderView() override;

    // ---- State, for the views around it and for tests ----
    const CompletionMenuState& menuState() const { return menu_; }
    bool isMenuVisible() const { return menu_.visible(); }
    const std::vector<CompletionItem>& completionItems() const { return rows_; }
    QString placeholderText() const;
    bool isChinese() const;
    // The in-app focus shortcut in force; none when disabled.
    std::optional<ShortcutValue> focusSearchInAppShortcut() const;

    VessaTextField* field() const { return field_; }
    UniversalMenuView* dropDown() const { return dropDown_; }
    FilterBarView* filterBar() const { return filterBar_; }
    QWidget* searchRow() const { return searchRow_; }
    // Built the first time it is asked for or there is something to clear.
    QToolButton* clearButton();
    QPushButton* connectionToggle() const { return connectionToggle_; }
    QShortcut* focusShortcut() const { return focusShortcut_; }
    // The pills in row order (target, tags, UCS tokens, similar audio).
    QList<QWidget*> pills() const;

    // ---- Actions (the field's callbacks, the buttons, the shortcuts) ----
    void handleItemSelection(const CompletionItem& item);
    void commitSelection();
    void cancel();
    void handleBackspaceOnEmpty();
    void openHistory();
    void clearAll();
    void toggleConnection();
    // Focuses the field; one turn later selects all of its text.
    void setFocused();
    // What the global "focusSearch" key does; registered once, holding the header weakly.
    static std::function<void()> focusSearchHandler(QPointer<SearchHeaderView> header);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The search row's shadow, under the row.
    void paintEvent(QPaintEvent* event) override;

private:
    // SearchHeaderView.cpp
    CriteriaAccess access();
    SearchCompletion::Sink sink();
    void buildLayout();
    void onCriteriaChanged();
    void refresh();
    void rebuildPills();
    void ensurePillArea();
    void onFocusGained();
    void onFocusLost();
    void handleMousePress(QObject* watched, QEvent* event);
    VessaTextField::Config fieldConfig();
    // SearchHeaderViewMenu.cpp
    void ensureDropDown();
    void refreshMenu();
    void placeDropDown();
    void fadeDropDown(bool show);
    void setMenu(const CompletionMenuState& menu);
    // SearchHeaderViewKeys.cpp
    // Runs one rule on the model and a copy of the flags, then shows the new flags.
    void runAction(const std::function<void(SearchCompletion::Sink&, CompletionMenuState&)>& action);
    void setUpShortcuts();
    void applyInAppShortcut();
    void registerGlobalShortcut();

    SearchViewModel& model_;
    std::function<void(const SearchScope&)> onRestoreScope_;
    Sources sources_;
    SearchCompletion completion_;
    CompletionMenuState menu_;
    std::vector<CompletionItem> rows_;
    bool suppressAutoHistoryOnNextFocus_ = false;
    bool clickFilterInstalled_ = false;
    bool shownOnce_ = false;
    bool textRulePending_ = false;
    quint64 lastPressTime_ = 0; // the press last handled
    QPoint lastPressPoint_;

    SearchCriteria shown_; // the criteria the widgets show now
    QWidget* searchRow_ = nullptr;
    PaintedShadow searchRowShadow_{{QColor(128, 128, 128, 51), 10, QPointF(0, 2)}};
    QHBoxLayout* searchRowLayout_ = nullptr;
    QScrollArea* pillArea_ = nullptr; // none until the first pill
    QHBoxLayout* pillLayout_ = nullptr;
    VessaTextField* field_ = nullptr;
    QPushButton* connectionToggle_ = nullptr;
    QToolButton* clearButton_ = nullptr; // none until first needed
    FilterBarView* filterBar_ = nullptr;
    QShortcut* focusShortcut_ = nullptr;
    QPointer<UniversalMenuView> dropDown_;
    QGraphicsOpacityEffect* dropDownOpacity_ = nullptr;
    QPropertyAnimation* dropDownFade_ = nullptr;
};

} // namespace vessa
