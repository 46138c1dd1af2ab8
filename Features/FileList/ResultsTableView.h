// The result table widget: a QTableView over ResultsTableModel that selects by the list's own
// mouse rules (RowSelection), leaves keyboard navigation to Qt (written to the SelectionState
// without moving the anchor), drags rows out, shows its own column menu, keeps per-column
// minimum widths, sets taller rows' heights from the File Name cell's cached geometry and reports
// each appearance of the last row once, for paging.
#pragma once

#include "Features/FileList/ColumnLayout.h"
#include "Features/FileList/RowSelection.h"

#include <QTableView>

#include <functional>
#include <optional>

namespace vessa {

class FileDragSource;
class MainInfoCell;
class PlayPauseSpaceKeyInterceptor;
class ResultsTableModel;
struct SearchResultFile;

class ResultsTableView : public QTableView {
    Q_OBJECT
public:
    // `layout`: the columns it starts with (the stored layout), applied before the table is first laid out.
    ResultsTableView(ResultsTableModel* model, SelectionState* selection, QWidget* parent = nullptr,
                     const ColumnLayout& layout = ColumnLayout::defaults());
    ~ResultsTableView() override;

    ResultsTableModel* resultsModel() const { return model_; }
    MainInfoCell* fileNameCell() const { return cell_; }
    FileDragSource* dragSource() const { return dragSource_; }
    PlayPauseSpaceKeyInterceptor* spaceKey() const { return spaceKey_; }
    SelectionState* selectionState() const { return selection_; }
    std::optional<int64_t> selectionAnchor() const { return anchor_; }

    // --- columns ---
    void applyColumnLayout(const ColumnLayout& layout);
    // What the header shows now (Score's absence is not written as hidden).
    ColumnLayout columnLayout() const;
    void setScoreColumnPresent(bool present);
    bool isScoreColumnPresent() const { return scorePresent_; }
    bool isColumnShown(FileListColumn column) const;
    // The sort indicator; none hides it.
    void setSortMark(std::optional<FileListColumn> column, bool ascending);
    std::optional<FileListColumn> sortMark() const { return sortMark_; }
    // The header's show/hide menu (built afresh; the caller owns it).
    QMenu* makeColumnMenu(QWidget* parent);

    // --- rows ---
    // Sets the heights of rows [first, last] that the File Name cell makes taller than the default.
    void relayoutRowHeights(int first, int last);
    // Asks for a page when the last row is in view and was not the last time we looked.
    void checkLastRowVisible();

    // The mouse rules for a left press (or the second press of a double click) on a row.
    void handleLeftPress(QMouseEvent* event);

    // Seams and hooks (set by the file list view).
    std::function<QList<struct FileDragItem>(const SearchResultFile& start)> dragItemsForRow;
    std::function<void()> onSpace;

signals:
    void headerClicked(vessa::FileListColumn column);
    // The user moved, resized, showed or hid a column.
    void columnLayoutEdited();
    void favoriteClicked(qint64 id);
    void revealRequested(qint64 id);
    void rowMenuRequested(int row, const QPoint& globalPosition);
    // The last row came into view (once per appearance).
    void lastRowShown();
    void focusTaken();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void pushSelectionToView();
    void selectInsertedRows(int first, int last);
    QItemSelection selectedRowsBetween(int first, int last) const;
    void sectionResized(int logical, int oldSize, int newSize);
    bool isOnStar(const QPoint& viewportPosition) const;
    void updateHover(const QPoint& viewportPosition);
    void updateHiddenSections();

    ResultsTableModel* model_;
    SelectionState* selection_;
    MainInfoCell* cell_;
    FileDragSource* dragSource_;
    PlayPauseSpaceKeyInterceptor* spaceKey_;
    std::optional<int64_t> anchor_;
    std::optional<int64_t> pressedId_;
    std::array<bool, kFileListColumnCount> userHidden_{};
    bool scorePresent_ = false;
    std::optional<FileListColumn> sortMark_;
    bool syncingSelection_ = false;
    bool applyingLayout_ = false;
    bool navigatingByKeyboard_ = false;
    std::optional<int64_t> lastShownLastRow_;
};

} // namespace vessa
