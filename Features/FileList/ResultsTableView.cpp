#include "Features/FileList/ResultsTableView.h"

#include "DesignSystem/FileDragSource.h"
#include "DesignSystem/PlayPauseSpaceKeyInterceptor.h"
#include "DesignSystem/CachedScrollBarStyle.h"
#include "Features/FileList/MainInfoCell.h"
#include "Features/FileList/PlainTextCell.h"
#include "Features/FileList/ResolutionCell.h"
#include "Features/FileList/ResultsTableModel.h"
#include "Features/FileList/ResultsTableStyle.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>

namespace vessa {

namespace {
constexpr int kFileName = int(FileListColumn::fileName);
constexpr int kScore = int(FileListColumn::score);
} // namespace

ResultsTableView::ResultsTableView(ResultsTableModel* model, SelectionState* selection, QWidget* parent,
                                   const ColumnLayout& layout)
    : QTableView(parent), model_(model), selection_(selection) {
    // Set before the model: with rows in place each change of mode lays them all out again.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The header measures every title for its height whenever the table is laid out after a
    // section changed: hidden while the model and the columns are set up, it is measured once,
    // when the table is laid out at the end.
    QHeaderView* header = horizontalHeader();
    header->hide();
    setModel(model_);
    CachedScrollBarStyle::applyTo(this);
    ResultsTableStyle::applyTo(this);
    cell_ = new MainInfoCell([this](int row) { return model_->rowAt(row); }, this);
    setItemDelegateForColumn(kFileName, cell_);
    setItemDelegateForColumn(int(FileListColumn::resolution), new ResolutionCell(model_, this));
    // Every other column shows one line of text.
    setItemDelegate(new PlainTextCell(model_, this));
    setSortingEnabled(false);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next pane; the arrows move between rows.
    setTabKeyNavigation(false);
    setTextElideMode(Qt::ElideMiddle);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(MainInfoCell::kDefaultRowHeight);

    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(10);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setSectionResizeMode(kScore, QHeaderView::Fixed);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& at) {
        std::unique_ptr<QMenu> menu(makeColumnMenu(this));
        menu->exec(horizontalHeader()->mapToGlobal(at));
    });
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int logical) { emit headerClicked(FileListColumn(logical)); });
    connect(header, &QHeaderView::sectionResized, this, &ResultsTableView::sectionResized);
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (!applyingLayout_) emit columnLayoutEdited();
    });

    applyColumnLayout(layout);

    connect(model_, &ResultsTableModel::rowsReplaced, this, [this] {
        cell_->invalidateAll();
        lastShownLastRow_.reset();
        relayoutRowHeights(0, model_->rowCount() - 1);
        pushSelectionToView();
        checkLastRowVisible();
    });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        relayoutRowHeights(first, last);
        selectInsertedRows(first, last);
        checkLastRowVisible();
    });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int r = from.row(); r <= to.row(); ++r)
            if (const SearchResultFile* row = model_->rowAt(r)) cell_->invalidate(row->id);
        relayoutRowHeights(from.row(), to.row());
    });
    if (selection_) connect(selection_, &SelectionState::idsChanged, this, &ResultsTableView::pushSelectionToView);
    connect(cell_, &MainInfoCell::starOpacityChanged, this, [this](qint64 id) {
        const int row = model_->rowOf(id);
        if (row >= 0) viewport()->update(visualRect(model_->index(row, kFileName)));
    });

    // Press, drag and release of the left button go through the drag source; right clicks,
    // the star and the wheel reach the table.
    dragSource_ = new FileDragSource(viewport());
    dragSource_->hitPredicate = [this](const QPoint& at) { return indexAt(at).isValid() && !isOnStar(at); };
    dragSource_->mouseDownHandler = [this](QMouseEvent* event) { handleLeftPress(event); };
    dragSource_->dragItemsProvider = [this]() -> QList<FileDragItem> {
        if (!pressedId_ || !dragItemsForRow) return {};
        const int row = model_->rowOf(*pressedId_);
        const SearchResultFile* start = model_->rowAt(row);
        return start ? dragItemsForRow(*start) : QList<FileDragItem>{};
    };

    // Rows loaded before the table existed.
    relayoutRowHeights(0, model_->rowCount() - 1);
    pushSelectionToView();

    header->show();
    updateGeometries();

    spaceKey_ = new PlayPauseSpaceKeyInterceptor(this);
    spaceKey_->isActive = [this] { return hasFocus(); };
    spaceKey_->handler = [this] {
        if (selection_ && !selection_->ids().isEmpty() && onSpace) onSpace();
    };
}

ResultsTableView::~ResultsTableView() = default;

// --- columns ---

void ResultsTableView::applyColumnLayout(const ColumnLayout& layout) {
    applyingLayout_ = true;
    QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < int(layout.order.size()); ++visual) {
        const int logical = int(layout.order[std::size_t(visual)]);
        const int from = header->visualIndex(logical);
        if (from != visual) header->moveSection(from, visual);
    }
    for (const auto& info : kFileListColumns) {
        userHidden_[std::size_t(info.column)] = layout.isHidden(info.column);
        header->resizeSection(int(info.column), ColumnLayout::clampedWidth(info.column, layout.width(info.column)));
    }
    updateHiddenSections();
    applyingLayout_ = false;
}

ColumnLayout ResultsTableView::columnLayout() const {
    ColumnLayout layout;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < kFileListColumnCount; ++visual) layout.order.push_back(FileListColumn(header->logicalIndex(visual)));
    layout.hidden = userHidden_;
    for (const auto& info : kFileListColumns) {
        const int size = header->sectionSize(int(info.column));
        // A hidden section reports 0: keep the width it had.
        layout.widths[std::size_t(info.column)] =
            ColumnLayout::clampedWidth(info.column, size > 0 ? size : info.idealWidth);
    }
    return layout;
}

void ResultsTableView::updateHiddenSections() {
    for (const auto& info : kFileListColumns) {
        const bool hide = userHidden_[std::size_t(info.column)] || (info.column == FileListColumn::score && !scorePresent_);
        setColumnHidden(int(info.column), hide);
    }
    checkLastRowVisible();
}

void ResultsTableView::setScoreColumnPresent(bool present) {
    if (present == scorePresent_) return;
    scorePresent_ = present;
    applyingLayout_ = true;
    updateHiddenSections();
    if (present) horizontalHeader()->resizeSection(kScore, columnInfo(FileListColumn::score).idealWidth);
    applyingLayout_ = false;
}

bool ResultsTableView::isColumnShown(FileListColumn column) const { return !isColumnHidden(int(column)); }

void ResultsTableView::setSortMark(std::optional<FileListColumn> column, bool ascending) {
    sortMark_ = column;
    QHeaderView* header = horizontalHeader();
    header->setSortIndicatorShown(column.has_value());
    if (column) header->setSortIndicator(int(*column), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QMenu* ResultsTableView::makeColumnMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const auto& info : kFileListColumns) {
        QAction* action = menu->addAction(tr(info.title));
        action->setCheckable(true);
        action->setChecked(!userHidden_[std::size_t(info.column)]);
        const FileListColumn column = info.column;
        connect(action, &QAction::toggled, this, [this, column](bool shown) {
            userHidden_[std::size_t(column)] = !shown;
            updateHiddenSections();
            if (shown && horizontalHeader()->sectionSize(int(column)) < columnInfo(column).minimumWidth)
                horizontalHeader()->resizeSection(int(column), columnInfo(column).idealWidth);
            emit columnLayoutEdited();
        });
    }
    return menu;
}

void ResultsTableView::sectionResized(int logical, int oldSize, int newSize) {
    if (logical < 0 || logical >= kFileListColumnCount || newSize == 0) return; // 0: being hidden
    const auto column = FileListColumn(logical);
    const int wanted = ColumnLayout::clampedWidth(column, newSize);
    if (wanted != newSize) {
        horizontalHeader()->resizeSection(logical, wanted);
        return;
    }
    if (column == FileListColumn::fileName && oldSize != newSize) relayoutRowHeights(0, model_->rowCount() - 1);
    if (!applyingLayout_) emit columnLayoutEdited();
}

// --- rows ---

void ResultsTableView::relayoutRowHeights(int first, int last) {
    const int width = columnWidth(kFileName) > 0 ? columnWidth(kFileName) : columnInfo(FileListColumn::fileName).idealWidth;
    QHeaderView* rows = verticalHeader();
    // With updates on, every resized section asks the header for its position, which adds up
    // all the rows before it once a size has changed: the sections are resized with updates and
    // signals off, then the table lays out once.
    const bool updates = rows->updatesEnabled();
    rows->setUpdatesEnabled(false);
    const QSignalBlocker quiet(rows);
    bool changed = false;
    for (int r = std::max(first, 0); r <= last; ++r) {
        const SearchResultFile* row = model_->rowAt(r);
        if (!row) break;
        const int height = cell_->rowHeight(*row, width);
        // Only rows that differ from the default are touched: most rows keep the header's default.
        if (rows->sectionSize(r) != height) {
            rows->resizeSection(r, height);
            changed = true;
        }
    }
    rows->setUpdatesEnabled(updates);
    if (changed) {
        updateGeometries();
        viewport()->update();
    }
}

void ResultsTableView::checkLastRowVisible() {
    const int count = model_->rowCount();
    if (count == 0) {
        lastShownLastRow_.reset();
        return;
    }
    const int lastRow = count - 1;
    // From the header's length, which it keeps up to date: the position of a section adds up the
    // rows before it after every height change.
    const QHeaderView* rows = verticalHeader();
    const int top = rows->length() - rows->offset() - rows->sectionSize(lastRow);
    const bool visible = !isRowHidden(lastRow) && top < viewport()->height() && top + rowHeight(lastRow) > 0;
    if (!visible) {
        lastShownLastRow_.reset();
        return;
    }
    const int64_t id = model_->ids()[std::size_t(lastRow)];
    if (lastShownLastRow_ == id) return;
    lastShownLastRow_ = id;
    emit lastRowShown();
}

void ResultsTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    checkLastRowVisible();
}

void ResultsTableView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    if (dy != 0) checkLastRowVisible();
    // Scrolling moves rows under a still pointer.
    if (viewport()->underMouse()) updateHover(viewport()->mapFromGlobal(QCursor::pos()));
}

// --- mouse ---

bool ResultsTableView::isOnStar(const QPoint& at) const {
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || index.column() != kFileName) return false;
    return MainInfoCell::starRect(visualRect(index)).contains(at);
}

void ResultsTableView::handleLeftPress(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const SearchResultFile* row = model_->rowAt(index.row());
    if (!row) return;
    setFocus(Qt::MouseFocusReason);
    emit focusTaken();
    pressedId_ = row->id;
    const int64_t id = row->id;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const RowClick click{id, bool(mods & Qt::ShiftModifier), bool(mods & Qt::ControlModifier)};
    const SelectionOutcome outcome =
        RowSelection::applyClick(model_->ids(), selection_ ? selection_->ids() : QSet<qint64>{}, anchor_, click);
    anchor_ = outcome.anchor;
    if (selection_) selection_->setIds(outcome.selection, id);
    // Keyboard navigation continues from the clicked row; the current index alone, no selection.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    pushSelectionToView();
    if (event->type() == QEvent::MouseButtonDblClick && index.column() == int(FileListColumn::filePath) &&
        row->absoluteURL)
        emit revealRequested(id);
}

void ResultsTableView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && isOnStar(at)) {
        if (const SearchResultFile* row = model_->rowAt(indexAt(at).row())) emit favoriteClicked(row->id);
        return; // the star never selects
    }
    if (event->button() == Qt::RightButton) return; // the menu comes from contextMenuEvent; no selection
    if (event->button() == Qt::LeftButton) return handleLeftPress(event);
    QTableView::mousePressEvent(event);
}

void ResultsTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && isOnStar(at)) {
        if (const SearchResultFile* row = model_->rowAt(indexAt(at).row())) emit favoriteClicked(row->id);
        return;
    }
    if (event->button() == Qt::LeftButton) handleLeftPress(event);
}

void ResultsTableView::mouseMoveEvent(QMouseEvent* event) {
    // Hover only: selection by dragging across rows is not ours.
    updateHover(event->position().toPoint());
}

void ResultsTableView::updateHover(const QPoint& at) {
    // The star shows while the pointer is over the File Name cell, wherever in it.
    const QModelIndex index = indexAt(at);
    const SearchResultFile* row = index.column() == kFileName ? model_->rowAt(index.row()) : nullptr;
    cell_->setHoveredRow(row ? std::optional<int64_t>(row->id) : std::nullopt);
}

void ResultsTableView::leaveEvent(QEvent* event) {
    cell_->setHoveredRow(std::nullopt);
    QTableView::leaveEvent(event);
}

void ResultsTableView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!index.isValid()) return;
    emit rowMenuRequested(index.row(), event->globalPos());
}

// --- selection ---

void ResultsTableView::keyPressEvent(QKeyEvent* event) {
    const bool outer = std::exchange(navigatingByKeyboard_, true);
    QTableView::keyPressEvent(event);
    navigatingByKeyboard_ = outer;
}

void ResultsTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    // Only the keys write the set: Qt also reports the selection model's own changes (a new model,
    // rows going), and those must not drop the owner's ids, loaded or not.
    if (syncingSelection_ || !selection_ || !navigatingByKeyboard_) return;
    // The set becomes the loaded rows Qt selected; the anchor stays.
    QSet<qint64> ids;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (const SearchResultFile* row = model_->rowAt(index.row())) ids.insert(row->id);
    syncingSelection_ = true;
    selection_->setIds(std::move(ids));
    syncingSelection_ = false;
}

QItemSelection ResultsTableView::selectedRowsBetween(int first, int last) const {
    QItemSelection wanted;
    const auto& ids = model_->ids();
    const QSet<qint64>& selected = selection_->ids();
    if (selected.isEmpty()) return wanted;
    int runStart = -1;
    for (int r = first; r <= last + 1; ++r) {
        const bool in = r <= last && selected.contains(ids[std::size_t(r)]);
        if (in && runStart < 0) runStart = r;
        if (!in && runStart >= 0) {
            wanted.select(model_->index(runStart, 0), model_->index(r - 1, kFileListColumnCount - 1));
            runStart = -1;
        }
    }
    return wanted;
}

void ResultsTableView::pushSelectionToView() {
    if (syncingSelection_ || !selection_ || !selectionModel()) return;
    const QItemSelection wanted = selectedRowsBetween(0, model_->rowCount() - 1);
    if (wanted.isEmpty() && !selectionModel()->hasSelection()) return;
    syncingSelection_ = true;
    selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    syncingSelection_ = false;
}

void ResultsTableView::selectInsertedRows(int first, int last) {
    // An appended page only adds rows: the ones already drawn keep their state.
    if (syncingSelection_ || !selection_ || !selectionModel()) return;
    const QItemSelection wanted = selectedRowsBetween(first, last);
    if (wanted.isEmpty()) return;
    syncingSelection_ = true;
    selectionModel()->select(wanted, QItemSelectionModel::Select);
    syncingSelection_ = false;
}

} // namespace vessa
