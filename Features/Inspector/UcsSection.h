// The UCS tab: the CatID with its category and subcategory from the catalogue, the assign and
// autofill buttons, the six free-text UCS rows and, for one file, the rename preview.
#pragma once

#include "Features/Inspector/InspectorModel.h"
#include "Features/Inspector/InspectorRows.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace vessa {

class UCSViewModel;

// "Preview: <name>" and "Rename file", shown only while a UCS name differs from the file's.
class RenamePreview : public QWidget {
    Q_OBJECT
public:
    RenamePreview(InspectorModel& model, QWidget* parent = nullptr);
    void refresh();
    QLabel* previewLabel() const { return preview_; }
    QPushButton* renameButton() const { return button_; }

private:
    InspectorModel& model_;
    QLabel* preview_;
    QPushButton* button_;
    QProgressBar* progress_;
};

class UcsSection : public QWidget {
    Q_OBJECT
public:
    // Opens the category browser for the assign button; it calls back with the picked node
    // (isCategory, catID) and once more when it has closed, however that happened. Empty: the
    // button only marks the picker as open.
    using CategoryPicker = std::function<void(QWidget* parent, std::function<void(bool, const QString&)> onSelect,
                                              std::function<void()> onClosed)>;

    UcsSection(InspectorModel& model, QWidget* parent = nullptr);
    void setCategoryPicker(CategoryPicker picker) { picker_ = std::move(picker); }
    void refresh();

    VessaPropertyRow* catIDRow() const { return catID_; }
    VessaPropertyRow* categoryRow() const { return category_; }
    VessaPropertyRow* subCategoryRow() const { return subCategory_; }
    QToolButton* assignButton() const { return assign_; }
    QToolButton* autofillButton() const { return autofill_; }
    VessaEditableRow* row(BatchInspectorField field) const;
    RenamePreview* renamePreview() const { return preview_; }

private:
    InspectorModel& model_;
    CategoryPicker picker_;
    VessaPropertyRow* catID_;
    VessaPropertyRow* category_;
    VessaPropertyRow* subCategory_;
    QToolButton* assign_;
    QToolButton* autofill_;
    struct FieldRow {
        BatchInspectorField field;
        QString fallback;
        VessaEditableRow* row;
    };
    std::vector<FieldRow> rows_;
    RenamePreview* preview_;
};

// The category browser as the window-modal "Assign UCS Category" sheet over the parent's window
// (no catalogue: UCSViewModel::shared()). The sheet deletes itself when closed.
UcsSection::CategoryPicker ucsBrowserSheetPicker(UCSViewModel* catalogue = nullptr);

} // namespace vessa
