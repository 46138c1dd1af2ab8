// The drop-down under the search field: draws the rows it is given (commands, tag and UCS
// suggestions, history entries as rows of small chips, the clear-history row) with the row at the
// selected index highlighted, moves the index to the row under the pointer and reports clicks.
// Rows are rebuilt only when the items change; a highlight move repaints the two rows involved.
#pragma once

#include "Features/SearchBar/CompletionItem.h"
#include "DesignSystem/PillPainter.h"
#include "Features/Sidebar/SidebarFolderItem.h"

#include "Features/SearchBar/ClickableWidget.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace vessa {

class FolderTreeSource;

// One painted row of the menu.
class UniversalMenuRow : public ClickableWidget {
    Q_OBJECT
public:
    UniversalMenuRow(CompletionItem item, int index, bool isChinese, const FolderTreeSource* folders, QWidget* parent);

    const CompletionItem& item() const { return item_; }
    int index() const { return index_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // What the row reads: the main text, the trailing text, and for history rows the chips.
    QString mainText() const { return main_; }
    QString trailingText() const { return trailing_; }
    const QStringList& chipTexts() const { return chips_; }

    QSize sizeHint() const override;

signals:
    void hovered(int index);
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void onClicked() override { emit clicked(index_); }

private:
    void buildHistoryRow(const FolderTreeSource* folders);

    CompletionItem item_;
    int index_;
    bool highlighted_ = false;
    QString main_;
    QString trailing_;
    QStringList chips_;
    PillRow row_;                  // every row but history
    PillItem leading_;             // history rows: the clock
    std::vector<PillRow> chipRows_; // history rows: summary chips
    std::optional<PillRow> scopeChip_;
};

class UniversalMenuView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;

    explicit UniversalMenuView(QWidget* parent = nullptr);

    // New rows: rebuilt only when they differ from the rows shown.
    void setItems(const std::vector<CompletionItem>& items);
    const std::vector<CompletionItem>& items() const { return items_; }
    void setSelectedIndex(int index);
    int selectedIndex() const { return selectedIndex_; }
    void setIsChinese(bool isChinese);
    bool isChinese() const { return isChinese_; }
    // The trees the history rows' scope chips look folders up in (may be null).
    void setFolderSource(const FolderTreeSource* folders);
    void setOnSelect(std::function<void(const CompletionItem&)> onSelect) { onSelect_ = std::move(onSelect); }
    // Hovering writes the row's index here (the header's menuSelectionIndex).
    void setOnHover(std::function<void(int)> onHover) { onHover_ = std::move(onHover); }

    QList<UniversalMenuRow*> rows() const { return rowWidgets_; }
    // The "No Results Found" text, shown without rows.
    QLabel* emptyLabel() const { return empty_; }
    // How often the rows were rebuilt (a test can tell a rebuild from a repaint).
    int rebuildCount() const { return rebuilds_; }

    static QString smartGroupTitle(SmartGroup group);
    static std::optional<QString> folderPath(const std::vector<SidebarFolderItem>& items, std::int64_t id, const QString& prefix);
    static std::optional<QString> scopeRestrictingName(const SearchCriteria& criteria, const FolderTreeSource* folders);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    std::vector<CompletionItem> items_;
    int selectedIndex_ = 0;
    bool isChinese_ = false;
    QPointer<FolderTreeSource> folders_; // read only
    std::function<void(const CompletionItem&)> onSelect_;
    std::function<void(int)> onHover_;
    QVBoxLayout* layout_;
    QLabel* empty_ = nullptr;
    QList<UniversalMenuRow*> rowWidgets_;
    int rebuilds_ = 0;
};

} // namespace vessa
