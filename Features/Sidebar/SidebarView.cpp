#include "Features/Sidebar/SidebarView.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "DataModels/SidebarNavigation.h"
#include "DesignSystem/AppCorner.h"
#include "DesignSystem/RoundedPanel.h"
#include "DesignSystem/SerialPaint.h"
#include "DesignSystem/Symbols.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/DragPayloads.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Sidebar/IndexingProgressView.h"
#include "Features/Sidebar/SidebarDropController.h"
#include "Features/Sidebar/SidebarItemDelegate.h"
#include "Features/Sidebar/SidebarMotion.h"
#include "Services/Database/BackupManager.h"
#include "Services/Library/LibraryManager.h"

namespace vessa {

namespace {

// The list's drag events go to the drop controller; the list itself moves nothing. A drag held
// near the top or bottom edge scrolls the list, and the hover follows the rows moving under it.
class SidebarListView : public QListView {
public:
    SidebarListView(SidebarModel& model, SidebarDropController& drops, FolderViewModel& folders, QWidget* parent)
        : QListView(parent), model_(model), drops_(drops), folders_(folders) {
        autoScroll_.setInterval(30);
        connect(&autoScroll_, &QTimer::timeout, this, &SidebarListView::autoScrollTick);
    }
    bool isAutoScrolling() const { return autoScroll_.isActive(); }

protected:
    // No row acts on a double click, and the base class would replay it as a press, which would
    // toggle a disclosure a third time: each press is one click, nothing more.
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

    const SidebarModel::Row* folderRowAt(const QPoint& point, QRect* rect = nullptr) const {
        const QModelIndex index = indexAt(point);
        if (!index.isValid()) return nullptr;
        const auto& row = model_.rowAt(index.row());
        if (row.kind != SidebarModel::Kind::collection && row.kind != SidebarModel::Kind::local) return nullptr;
        if (rect) *rect = visualRect(index);
        return &row;
    }
    void clearHover() {
        if (const auto& state = drops_.dropState()) drops_.dropExited(state->targetId);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (SidebarDropController::accepts(*event->mimeData(), false)) event->acceptProposedAction();
        else event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        const QPoint point = event->position().toPoint();
        const QMimeData& data = *event->mimeData();
        dragPoint_ = point;
        dragData_ = const_cast<QMimeData*>(&data);
        if (dragAutoScrollStep(point.y(), viewport()->height()) != 0) {
            if (!autoScroll_.isActive()) autoScroll_.start();
        } else {
            autoScroll_.stop();
        }
        switch (hover(point, data)) {
        case Hover::refused: event->ignore(); break;
        case Hover::folder:
            event->setDropAction(Qt::MoveAction);
            event->accept();
            break;
        case Hover::other: event->acceptProposedAction(); break;
        }
    }
    // Refused drags get the forbidden cursor; a sidebar folder moves; anything else takes the
    // action its source proposes.
    enum class Hover { refused, folder, other };
    Hover hover(const QPoint& point, const QMimeData& data) {
        QRect rect;
        const auto* row = folderRowAt(point, &rect);
        const bool onCollection = row && row->kind == SidebarModel::Kind::collection;
        if (!row || !SidebarDropController::accepts(data, onCollection)) {
            clearHover();
            return Hover::refused;
        }
        const double y = point.y() - rect.top();
        if (!drops_.dropUpdated(row->item.id, y, rect.height(), data)) return Hover::refused;
        if (data.hasFormat(folderIdMimeType())) {
            // Drops that would break the forest get the forbidden cursor, not a proposal.
            const auto dragged = decodeFolderDropIDs(data.data(folderIdMimeType()));
            if (!dragged.empty() && dragged.front().id) {
                const auto plan = SidebarDropController::planFolderMove(
                    *dragged.front().id, row->item, SidebarDropController::intentFor(y, rect.height(), false), onCollection,
                    folders_);
                if (!plan) {
                    if (plan.error() != lastRefusal_) diag::warning(plan.error().toStdString());
                    lastRefusal_ = plan.error();
                    clearHover();
                    return Hover::refused;
                }
            }
            lastRefusal_.clear();
            return Hover::folder;
        }
        return Hover::other;
    }
    void autoScrollTick() {
        const int step = dragAutoScrollStep(dragPoint_.y(), viewport()->height());
        QScrollBar* bar = verticalScrollBar();
        if (step == 0 || !dragData_) {
            autoScroll_.stop();
            return;
        }
        const int before = bar->value();
        bar->setValue(before + step);
        // The rows moved under a still pointer: the hover names the row now beneath it.
        if (bar->value() != before) hover(dragPoint_, *dragData_);
    }
    void stopAutoScroll() {
        autoScroll_.stop();
        dragData_.clear();
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override {
        stopAutoScroll();
        clearHover();
        event->accept();
    }
    void dropEvent(QDropEvent* event) override {
        stopAutoScroll();
        const auto* row = folderRowAt(event->position().toPoint());
        if (row && drops_.performDrop(row->item, row->kind == SidebarModel::Kind::collection, *event->mimeData())) {
            if (event->mimeData()->hasFormat(folderIdMimeType())) event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
        clearHover();
    }

private:
    SidebarModel& model_;
    SidebarDropController& drops_;
    FolderViewModel& folders_;
    QString lastRefusal_;
    QTimer autoScroll_;
    QPoint dragPoint_;
    QPointer<QMimeData> dragData_;
};

constexpr int kMagnifierSide = 14;

bool sectionSetting(Settings& settings, const Setting<bool>& key) { return settings.get(key); }

const Setting<bool>& sectionKey(SidebarModel::Section section) {
    return section == SidebarModel::Section::collections ? SettingsKeys::sidebarIsCollectionsExpanded
                                                         : SettingsKeys::sidebarIsFoldersExpanded;
}

} // namespace

SidebarFolderNameFilterView::SidebarFolderNameFilterView(FolderViewModel& folders, QWidget* parent)
    : QWidget(parent), folders_(folders) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    // The magnifier is painted into this space (a spacer takes no spacing after it).
    row->addSpacing(kMagnifierSide + row->spacing());
    // The row's smaller font is set before the field is made, so the field starts in it instead
    // of laying its text out again for a font change (the row itself draws no text).
    QFont small = font();
    small.setPointSize(10);
    setFont(small);
    field_ = new QLineEdit(folders_.folderNameFilter(), this);
    field_->setPlaceholderText(tr("Filter by folder name..."));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The row paints the field's background; a palette does it without a style sheet's polish.
    QPalette clear = field_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(clear);
    row->addWidget(field_, 1);
    // The clear button comes with the first text; a start has none.
    row_ = row;
    if (!field_->text().isEmpty()) clearButton()->show();
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty()) clearButton()->show();
        else if (clear_) clear_->hide();
        if (text != folders_.folderNameFilter()) folders_.setFolderNameFilter(text);
    });
    connect(&folders_, &FolderViewModel::folderNameFilterChanged, this, [this] {
        if (field_->text() != folders_.folderNameFilter()) field_->setText(folders_.folderNameFilter());
    });
}

QToolButton* SidebarFolderNameFilterView::clearButton() {
    if (clear_) return clear_;
    clear_ = new QToolButton(this);
    clear_->hide();
    clear_->setAutoRaise(true);
    clear_->setIcon(Symbols::icon(QStringLiteral("xmark.circle.fill")));
    clear_->setToolTip(tr("Clear"));
    connect(clear_, &QToolButton::clicked, field_, &QLineEdit::clear);
    // Last in the row, after the field.
    row_->addWidget(clear_);
    return clear_;
}

void SidebarFolderNameFilterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.7f);
    QColor outline = palette().color(QPalette::PlaceholderText);
    outline.setAlphaF(0.18f);
    RoundedPanel::paint(painter, rect(), {AppCorner::medium, fill, outline});
    // Where a label of the symbol would show it: at the row's start, centred on its height.
    const QRect content = contentsRect().marginsRemoved(row_->contentsMargins());
    const QRect magnifier(content.left(), content.top() + (content.height() - kMagnifierSide) / 2, kMagnifierSide,
                          kMagnifierSide);
    SidebarItemDelegate::paintSymbol(&painter, QStringLiteral("magnifyingglass"), magnifier);
}

SidebarView::SidebarView(SidebarNavigationBinding& navigation, LibraryManager& hub, FolderViewModel& folders,
                         Settings& settings, SidebarDialogSeams dialogSeams, QWidget* parent)
    : QWidget(parent), navigation_(navigation), hub_(hub), folders_(folders), settings_(settings) {
    // The window-coloured material behind every row: one fill under the whole pane (the list's
    // viewport is clear), painted here in bands so it stays on the GUI thread.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackgroundRole(QPalette::Window);

    model_ = new SidebarModel(folders_, this);
    model_->setSectionExpanded(SidebarModel::Section::collections,
                               sectionSetting(settings_, SettingsKeys::sidebarIsCollectionsExpanded));
    model_->setSectionExpanded(SidebarModel::Section::localFolders,
                               sectionSetting(settings_, SettingsKeys::sidebarIsFoldersExpanded));
    dialogs_ = new SidebarDialogs(hub_, folders_, navigation_, std::move(dialogSeams), this);
    SidebarDropHandlers handlers;
    handlers.externalDrop = [this](const QList<QUrl>& urls, std::int64_t target) { dialogs_->showExternalDrop(urls, target); };
    handlers.localDrop = [this](const QList<qint64>& ids, std::int64_t target) { dialogs_->showLocalDrop(ids, target); };
    drops_ = new SidebarDropController(hub_, folders_, std::move(handlers), this);

    auto* list = new SidebarListView(*model_, *drops_, folders_, this);
    list_ = list;
    // Set before the model: with rows in place the change of mode lays them all out first.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setModel(model_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setUniformItemSizes(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(false);
    list_->setDragDropMode(QAbstractItemView::DragDrop);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->setAutoFillBackground(false);

    SidebarItemDelegate::ViewState state;
    state.isSelected = [this](const SidebarModel::Row& row) { return isRowSelected(row); };
    state.dropState = [this] { return drops_->dropState(); };
    state.isStarActive = [this](SidebarModel::Section) { return folders_.showStarredOnly(); };
    motion_ = new SidebarRowMotion(*list_, *model_, this);
    state.motion = motion_;
    delegate_ = new SidebarItemDelegate(*model_, std::move(state), this);
    list_->setItemDelegate(delegate_);

    filter_ = new SidebarFolderNameFilterView(folders_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(0);
    column->addWidget(list_, 1);
    auto* filterRow = new QVBoxLayout;
    filterRow->setContentsMargins(10, 8, 10, 8);
    filterRow->addWidget(filter_);
    column->addLayout(filterRow);
    column_ = column;

    actions_.inferUCS = [this](const SidebarNavigation& scope) { hub_.batchAutoInferUCS(scope); };
    actions_.inferTags = [this](const SidebarNavigation& scope) { hub_.batchAutoInferTags(scope); };
    actions_.batchFileOperation = [this](BatchFileOperation op, const SidebarNavigation& scope) {
        hub_.runBatchFileOperation(op, scope);
    };
    actions_.newCollection = [this](std::optional<std::int64_t> parent) { dialogs_->openNewCollection(parent); };
    actions_.rename = [this](const FlatSidebarFolderItem& row) { dialogs_->openRename(row); };
    actions_.remove = [this](std::int64_t id) { dialogs_->confirmRemove(id); };
    actions_.toggleStar = [this](std::int64_t id) { folders_.toggleFavorite(id); };
    actions_.relocate = [this](std::int64_t id) { dialogs_->relocateFolder(id); };
    actions_.reveal = [this](std::int64_t id) { dialogs_->revealFolder(id); };
    actions_.rescan = [this](std::int64_t id) { hub_.rescanFolder(id); };

    connect(delegate_, &SidebarItemDelegate::rowPressed, this, [this](int row) {
        // A press on empty space or a header selects nothing, and nothing here writes "none".
        if (const auto& nav = model_->rowAt(row).navigation) navigation_.set(*nav);
    });
    // An expansion, a section toggle and an applied reload (a reorder, a new folder) move the rows
    // to their new places; filtering and the star toggle change them at once.
    connect(delegate_, &SidebarItemDelegate::disclosureClicked, this, [this](std::int64_t id) {
        motion_->animateNextChange(id);
        folders_.toggleExpansion(id);
    });
    // The rows' first arrival is no change to show, and a hidden list has nothing to move.
    bool hasTrees = !folders_.rawLocalFolders().empty() || !folders_.rawCollectionFolders().empty();
    connect(&folders_, &FolderViewModel::foldersChanged, motion_, [this, hasTrees]() mutable {
        if (hasTrees && list_->isVisible()) motion_->animateNextChange();
        hasTrees = true;
    });
    // After the model's own rebuild (connected first): a change that reset nothing leaves no motion armed.
    connect(&folders_, &FolderViewModel::flatFoldersChanged, motion_, &SidebarRowMotion::cancelPending);
    connect(delegate_, &SidebarItemDelegate::headerTitleClicked, this, &SidebarView::toggleSection);
    connect(delegate_, &SidebarItemDelegate::headerStarClicked, this,
            [this] { folders_.setShowStarredOnly(!folders_.showStarredOnly()); });
    connect(delegate_, &SidebarItemDelegate::headerAddClicked, this, [this](SidebarModel::Section section) {
        if (section == SidebarModel::Section::collections) dialogs_->openNewCollection(std::nullopt);
        else hub_.addRootFolderAndScan();
    });
    connect(list_, &QListView::customContextMenuRequested, this, &SidebarView::showContextMenu);
    connect(&navigation_, &SidebarNavigationBinding::changed, list_->viewport(), qOverload<>(&QWidget::update));
    connect(drops_, &SidebarDropController::dropStateChanged, list_->viewport(), qOverload<>(&QWidget::update));
    connect(&folders_, &FolderViewModel::showStarredOnlyChanged, list_->viewport(), qOverload<>(&QWidget::update));
    connect(&hub_, &LibraryManager::isIndexingChanged, this, &SidebarView::updateStatusRows);
    connect(hub_.progressState(), &IndexingProgressState::isVectorIndexingPausedChanged, this,
            &SidebarView::updateStatusRows);
    connect(hub_.progressState(), &IndexingProgressState::vectorIndexingBlockerChanged, this,
            &SidebarView::updateStatusRows);
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        for (auto section : {SidebarModel::Section::collections, SidebarModel::Section::localFolders})
            if (key == sectionKey(section).name)
                model_->setSectionExpanded(section, sectionSetting(settings_, sectionKey(section)));
    });
    updateStatusRows();
}

SidebarView::~SidebarView() = default;

void SidebarView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QBrush& material = palette().brush(QPalette::Window);
    for (const QRect& area : event->region()) SerialPaint::fillRect(painter, area, material);
}

IndexingProgressView* SidebarView::indexingRow() const {
    return indexingSlot_ ? static_cast<IndexingProgressView*>(indexingSlot_->row()) : nullptr;
}

BackupStatusView* SidebarView::backupRow() const {
    return backupSlot_ ? static_cast<BackupStatusView*>(backupSlot_->row()) : nullptr;
}

SidebarStatusSlot* SidebarView::backupSlot() {
    if (!backupSlot_) {
        backupSlot_ = new SidebarStatusSlot([](QWidget* slot) { return new BackupStatusView(slot); }, this);
        // Under the filter row (the list and the filter row come first), above the indexing row.
        column_->insertWidget(2, backupSlot_);
    }
    return backupSlot_;
}

SidebarStatusSlot* SidebarView::indexingSlot() {
    if (!indexingSlot_) {
        indexingSlot_ = new SidebarStatusSlot([this](QWidget* slot) {
            return new IndexingProgressView(
                *hub_.progressState(), [this] { hub_.pauseVectorIndexing(); }, [this] { hub_.resumeVectorIndexing(); },
                slot);
        }, this);
        column_->addWidget(indexingSlot_); // always the last
    }
    return indexingSlot_;
}

void SidebarView::connectBackupManager(BackupManager& backups) {
    auto update = [this, &backups] { setBackupFlags(backups.isBackingUp(), backups.isAutomaticBackup()); };
    connect(&backups, &BackupManager::isBackingUpChanged, this, update);
    connect(&backups, &BackupManager::isAutomaticBackupChanged, this, update);
    update();
}

void SidebarView::connectPreparationState(IndexingProgressState& preparation) {
    preparation_ = &preparation;
    connect(&preparation, &IndexingProgressState::currentTaskNameChanged, this, &SidebarView::updateStatusRows);
    updateStatusRows();
}

IndexingProgressView* SidebarView::preparationRow() const {
    return preparationSlot_ ? static_cast<IndexingProgressView*>(preparationSlot_->row()) : nullptr;
}

void SidebarView::setBackupFlags(bool isBackingUp, bool isAutomaticBackup) {
    backingUp_ = isBackingUp;
    automaticBackup_ = isAutomaticBackup;
    updateStatusRows();
}

void SidebarView::updateStatusRows() {
    const bool backup = backingUp_ && automaticBackup_;
    if (backup || backupSlot_) backupSlot()->setPresent(backup);
    // A paused run keeps its row, and so do files held back by a missing model: the row says why.
    const IndexingProgressState& progress = *hub_.progressState();
    const bool indexing =
        hub_.isIndexing() || progress.isVectorIndexingPaused() || !progress.vectorIndexingBlocker().isEmpty();
    if (indexing || indexingSlot_) indexingSlot()->setPresent(indexing);
    // The model's preparation: the same row, without pause (it is short and runs once).
    const bool preparing = preparation_ && !preparation_->currentTaskName().isEmpty();
    if (preparing && !preparationSlot_) {
        preparationSlot_ = new SidebarStatusSlot([this](QWidget* slot) {
            return new IndexingProgressView(*preparation_, {}, {}, slot);
        }, this);
        // Above the indexing row, which stays the last.
        column_->insertWidget(indexingSlot_ ? column_->indexOf(indexingSlot_) : column_->count(), preparationSlot_);
    }
    if (preparationSlot_) preparationSlot_->setPresent(preparing);
}

void SidebarView::toggleSection(SidebarModel::Section section) {
    const Setting<bool>& key = sectionKey(section);
    const bool open = !model_->isSectionExpanded(section);
    motion_->animateNextChange(std::nullopt, section);
    if (auto stored = settings_.set(key, open); !stored) diag::warning("Could not store " + key.name.toStdString());
    model_->setSectionExpanded(section, open);
    motion_->cancelPending();
}

bool SidebarView::isAutoScrolling() const { return static_cast<SidebarListView*>(list_)->isAutoScrolling(); }

bool SidebarView::isRowSelected(const SidebarModel::Row& row) const {
    if (row.navigation && navigation_.value() == row.navigation) return true;
    return (row.kind == SidebarModel::Kind::collection || row.kind == SidebarModel::Kind::local) &&
           hoveredFolderId() == row.item.id;
}

std::optional<std::int64_t> SidebarView::hoveredFolderId() const {
    const auto& state = drops_->dropState();
    if (state && state->intent == DropIntent::insertInside) return state->targetId;
    return std::nullopt;
}

std::vector<SidebarMenuItem> SidebarView::menuItems(int rowIndex) const {
    if (rowIndex < 0 || rowIndex >= model_->rowCount()) return {};
    const auto& row = model_->rowAt(rowIndex);
    switch (row.kind) {
    case SidebarModel::Kind::smart: {
        const auto kind = row.navigation->kind();
        if (kind == SidebarNavigation::Kind::tagManagement || kind == SidebarNavigation::Kind::ucsManagement) return {};
        return smartRowMenu(*row.navigation, actions_);
    }
    case SidebarModel::Kind::collection: return collectionRowMenu(row.item, actions_);
    case SidebarModel::Kind::local: return localRowMenu(row.item, actions_);
    case SidebarModel::Kind::header:
    case SidebarModel::Kind::starredEmpty: return {};
    }
    return {};
}

void SidebarView::showContextMenu(const QPoint& position) {
    const QModelIndex index = list_->indexAt(position);
    if (!index.isValid()) return;
    const auto items = menuItems(index.row());
    if (items.empty()) return;
    QMenu* menu = buildSidebarMenu(items, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

} // namespace vessa
