// UCSBrowserView: the searchable two-level table of the UCS catalogue, in page mode (the UCS
// page: any picked row goes to onSelect) or sheet mode (the inspector's "Assign UCS Category":
// a category row only opens or closes, a sub-category row goes to onSelect and the sheet
// closes). The node list is rebuilt once per change of the search text; a double click or
// Return picks the row. Return is handled in one place, a shortcut over the whole browser.
#pragma once

#include "Features/UCS/UCSBrowserModel.h"

#include <QDialog>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QToolButton;
class QTreeView;

namespace vessa {

class UCSBrowserView : public QWidget {
    Q_OBJECT
public:
    using OnSelect = std::function<void(const UCSBrowserNode&)>;

    // The Chinese display is on when the current QLocale's name begins with "zh" at this moment.
    UCSBrowserView(bool isSheetMode, OnSelect onSelect, QWidget* parent = nullptr, UCSViewModel* ucsViewModel = nullptr);

    bool isSheetMode() const { return isSheetMode_; }
    bool isChinese() const { return model_->isChinese(); }
    // What closes the sheet (sheet mode); the sheet sets it.
    void setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

    QString searchText() const;
    void setSearchText(const QString& text);
    const std::optional<QString>& selectedItemID() const { return selectedItemID_; }
    const QSet<QString>& expandedCategories() const { return expandedCategories_; }

    // The pick of a double click (any row id) and of Return (the selected row).
    void pick(const QString& id);
    void pickByKeyboard();

    UCSBrowserModel* model() const { return model_; }
    QTreeView* tree() const { return tree_; }
    QLineEdit* searchField() const { return searchField_; }
    QToolButton* clearButton() const { return clearButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* titleLabel() const { return titleLabel_; }
    // Rebuilds of the node list so far (one per text change; none while painting).
    int rebuildCount() const { return rebuilds_; }

private:
    void searchTextChanged(const QString& text);
    void reloadNodes(bool openAll);
    void applyExpansion();
    void toggleExpansion(const QString& id);
    void cellClicked(const QModelIndex& index);
    void dismiss();

    bool isSheetMode_;
    OnSelect onSelect_;
    std::function<void()> dismiss_;
    UCSViewModel& ucsViewModel_;
    UCSBrowserModel* model_ = nullptr;
    std::optional<QString> selectedItemID_;
    QSet<QString> expandedCategories_;
    bool applyingExpansion_ = false;
    int rebuilds_ = 0;

    QLabel* titleLabel_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTreeView* tree_ = nullptr;
    QShortcut* returnShortcut_ = nullptr;
    QShortcut* enterShortcut_ = nullptr;
};

// The inspector's sheet: a window-modal dialog of at least 800 × 500 holding the browser in
// sheet mode. "Cancel" and Escape close it without a pick.
class UCSBrowserSheet : public QDialog {
    Q_OBJECT
public:
    UCSBrowserSheet(UCSBrowserView::OnSelect onSelect, QWidget* parent = nullptr, UCSViewModel* ucsViewModel = nullptr);
    UCSBrowserView* browser() const { return browser_; }

private:
    UCSBrowserView* browser_ = nullptr;
};

} // namespace vessa
