/*
 * Builds the result list: a table over the search model's results, with a veil, an empty state and
 * two busy indicators laid over it. User actions on the table become criteria writes or calls to
 * the actions object, and the search model's signals come back to update the highlight, sort mark,
 * Score column and overlays. The current folder is read separately whenever the scope changes and
 * is used by the row menu and by removals from a collection. Overlays other than the veil are
 * built when first needed, and one function decides what is visible from the model's state.
 */
#include "Features/FileList/FileListView.h"

#include "DesignSystem/AppColor.h"
#include "DesignSystem/AppCorner.h"
#include "DesignSystem/FileDragSource.h"
#include "DesignSystem/PaintedShadow.h"
#include "DesignSystem/SerialPaint.h"
#include "DesignSystem/Symbols.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Features/FileList/ColumnLayout.h"
#include "Features/FileList/EditorListSource.h"
#include "Features/FileList/FilenameHighlight.h"
#include "Features/FileList/MainInfoCell.h"
#include "Features/FileList/ResultsTableModel.h"
#include "Features/FileList/ResultsTableView.h"
#include "Features/FileList/RowContextMenu.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/Sidebar/FolderTreeSource.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Waveform/AudioPlayerManager.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/FileManagerReveal.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Helper/ToastManager.h"
#include "Services/Library/LibraryManager.h"

#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <iostream>

namespace vessa {

namespace {
// The object names of the title and text labels are part of the contract: updateLayers finds the
// labels by them and uses the result unchecked. The box covers the whole table, so it lets mouse
// events through to what lies beneath.
QWidget* makeEmptyState(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(box);
    layout->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(box);
    Symbols::showOn(icon, QStringLiteral("magnifyingglass"), 40);
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(FileListView::tr("No Results Found"), box);
    title->setObjectName(QStringLiteral("emptyTitle"));
    QFont big = title->font();
    big.setPixelSize(17);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(FileListView::tr("Try entering a different sound description."), box);
    text->setObjectName(QStringLiteral("emptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText); // the theme's secondary text, readable on dark too
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(text);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden explicitly, as otherwise a child made before its parent is shown would appear
    // together with it.
    box->hide();
    return box;
}

// A rounded panel in the window colour, with its shadow when it has one, painted rather than styled: a style
// sheet and a graphics effect were among the costliest parts of the list's first frame.
class IndicatorPanel : public QWidget {
public:
    IndicatorPanel(QWidget* parent, qreal radius, std::optional<ShadowStyle> shadow)
        : QWidget(parent), radius_(radius) {
        if (shadow) shadow_.emplace(*shadow);
    }
    // The panel's distance from the widget's edges: room for the shadow.
    int inset() const { return shadow_ ? shadow_->reach() : 0; }

protected:
    // The panel is the widget's rectangle less the shadow's reach on each side. The shadow is
    // painted first, so the fill covers the part of it that lies under the panel.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF panel = QRectF(rect()).adjusted(inset(), inset(), -inset(), -inset());
        if (shadow_) shadow_->paint(painter, panel, radius_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(AppCorner::shape(panel, radius_), AppColor::busyPanel(palette()));
    }

private:
    qreal radius_;
    std::optional<PaintedShadow> shadow_;
};

// A busy bar on a rounded panel; `label` below the bar when not empty.
QWidget* makeIndicator(QWidget* parent, const QString& name, int radius, int margin, int barWidth, const QString& label,
                       std::optional<ShadowStyle> shadow = std::nullopt) {
    auto* box = new IndicatorPanel(parent, radius, std::move(shadow));
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    // The contents keep their margin from the painted panel, not from the widget's edge. Without a
    // shadow the inset is 0, so the paging indicator's edge is just its margin of 8.
    const int edge = margin + box->inset();
    layout->setContentsMargins(edge, edge, edge, edge);
    auto* bar = new QProgressBar(box);
    // An empty range puts the bar into Qt's busy mode, which shows movement instead of a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(barWidth);
    layout->addWidget(bar, 0, Qt::AlignCenter);
    if (!label.isEmpty()) {
        auto* text = new QLabel(label, box);
        text->setAlignment(Qt::AlignCenter);
        text->setForegroundRole(QPalette::PlaceholderText); // the theme's secondary text
        layout->addWidget(text);
    }
    box->adjustSize();
    box->hide();
    return box;
}

// Half of the window colour laid over the table: the table at half opacity, as an opacity effect
// would show it, without rendering the whole table offscreen on every paint.
class TableVeil : public QWidget {
public:
    explicit TableVeil(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("tableVeil"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    // Just the region being repainted is filled, at half opacity, in the palette's current window
    // colour, so a theme change needs no extra handling.
    void paintEvent(QPaintEvent* event) override {
        QColor veil = palette().color(QPalette::Window);
        veil.setAlphaF(0.5);
        QPainter painter(this);
        // In bands: it covers the whole list while a first page runs, which is when a start paints.
        SerialPaint::fillRect(painter, event->rect(), veil);
    }
};

QWidget* makeSearchingIndicator(QWidget* parent) {
    return makeIndicator(parent, QStringLiteral("searchingIndicator"), 12, 24, 120, FileListView::tr("Searching..."),
                         ShadowStyle{QColor(0, 0, 0, 84), 10, QPointF(0, 0)});
}
} // namespace

FileListView::FileListView(SearchViewModel* search, SelectionState* selection, FileListViewDependencies dependencies,
                           QWidget* parent)
    : QWidget(parent), search_(search), selection_(selection), deps_(std::move(dependencies)) {
    // The shared folder model is filled in together with the shared library alone. A caller that
    // passes its own library but no folder model gets a list without collections in its menus, and
    // the library is then never reported as empty.
    if (!deps_.library) {
        deps_.library = &LibraryManager::shared();
        // The process's folder model belongs with the process's hub.
        if (!deps_.collections) deps_.collections = &FolderViewModel::shared();
    }
    if (!deps_.pool) deps_.pool = []() -> ConnectionPool& { return DatabaseManager::shared().dbPool(); };
    if (!deps_.settings) deps_.settings = &Settings::shared();
    if (!deps_.ucs) deps_.ucs = sharedUCSLookup();
    if (!deps_.resolveBookmark) deps_.resolveBookmark = RowDrag::libraryBookmarkResolver();
    if (!deps_.togglePlayback)
        deps_.togglePlayback = [] {
            auto& player = AudioPlayerManager::shared();
            player.isPlaying() ? player.pause() : player.play();
        };
    if (!deps_.toast) deps_.toast = [](const QString& message) { ToastManager::shared().show(message, 3); };
    // The menu is destroyed as soon as this function returns, so a replacement must block until
    // the user has chosen, as exec() does.
    if (!deps_.showMenu) deps_.showMenu = [](QMenu* menu, const QPoint& at) { menu->exec(at); };

    model_ = new ResultsTableModel(search_, deps_.ucs, this);
    // The stored layout, untrusted.
    table_ = new ResultsTableView(model_, selection_, this,
                                  ColumnLayout::decode(deps_.settings->get(SettingsKeys::fileTableCustomization)));
    actions_ = new FileListActions(deps_.pool, deps_.library, search_, selection_, this);
    actions_->setToastSink(deps_.toast);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    // Made after the table, so it lies above it, and kept out of the layout: placeLayers gives it
    // its geometry.
    dim_ = new TableVeil(this);

    connect(table_, &ResultsTableView::columnLayoutEdited, this, &FileListView::saveColumnLayout);

    connect(table_, &ResultsTableView::headerClicked, this, &FileListView::sortByHeader);
    connect(table_, &ResultsTableView::lastRowShown, this, [this] {
        diag::success("Last row shown: asking for the next page");
        search_->loadMoreIfNeeded();
    });
    connect(table_, &ResultsTableView::favoriteClicked, this, [this](qint64 id) { search_->toggleFavorite(id); });
    // The signal carries an id rather than a row, so the row is looked up now; it may have left
    // the results, and a file may have no URL.
    connect(table_, &ResultsTableView::revealRequested, this, [this](qint64 id) {
        const SearchResultFile* row = model_->rowAt(model_->rowOf(id));
        if (row && row->absoluteURL) FileManagerReveal::reveal(row->absoluteURL->toLocalFile());
    });
    connect(table_, &ResultsTableView::rowMenuRequested, this, [this](int row, const QPoint& at) {
        // A row that no longer exists yields no menu. The unique_ptr frees the menu once it has
        // been shown, although it also has a parent.
        std::unique_ptr<QMenu> menu(makeRowMenu(row));
        if (menu) deps_.showMenu(menu.get(), at);
    });
    // These are callbacks rather than signals because the table needs the returned drag items and
    // MIME data.
    table_->dragItemsForRow = [this](const SearchResultFile& start) { return dragItems(start); };
    table_->dragSource()->mimeDataBuilder = &RowDrag::mimeData;
    table_->onSpace = [this] { deps_.togglePlayback(); };

    if (selection_)
        connect(selection_, &SelectionState::idsChanged, this, [this] {
            if (debugEnabled()) std::cout << RowSelection::debugLine(selection_->ids()).toStdString() << std::endl;
        });

    connect(search_, &SearchViewModel::criteriaChanged, this, &FileListView::criteriaChanged);
    // Folder changes affect just the wording of the empty state, so nothing is done until that
    // widget exists.
    if (deps_.collections)
        connect(deps_.collections, &FolderTreeSource::foldersChanged, this, [this] {
            if (emptyState_) updateLayers();
        });
    // The order matters: updateSortMark asks the table whether the Score column is present, so the
    // table must be told first.
    connect(search_, &SearchViewModel::isShowingScoredResultsChanged, this, [this] {
        table_->setScoreColumnPresent(search_->isShowingScoredResults());
        updateSortMark();
    });
    connect(search_, &SearchViewModel::isSearchingChanged, this, &FileListView::updateLayers);
    connect(search_, &SearchViewModel::isPaginatingChanged, this, &FileListView::updateLayers);
    connect(search_, &SearchViewModel::resultsChanged, this, &FileListView::updateLayers);

    // From here the current state is applied once by hand, since the signals connected above
    // report later changes only. Scope and trigger are recorded before criteriaChanged runs, so
    // the first pass neither takes the keyboard focus nor sees a new scope; the folder is
    // therefore read explicitly.
    table_->setScoreColumnPresent(search_->isShowingScoredResults());
    lastScope_ = search_->criteria().scope;
    lastTrigger_ = search_->criteria().searchTrigger;
    criteriaChanged();
    refreshCurrentFolder(lastScope_);
    updateLayers();
}

FileListView::~FileListView() = default;

bool FileListView::debugEnabled() const { return deps_.settings->get(SettingsKeys::debugTableDragHitTest); }

// The whole layout is written at each edit, in the form ColumnLayout::decode reads at the next
// start. A failed write is logged and the table keeps the layout on screen.
void FileListView::saveColumnLayout() {
    if (!deps_.settings->set(SettingsKeys::fileTableCustomization, table_->columnLayout().encode()))
        diag::warning("The column layout could not be stored");
}

// Runs after every criteria write, so several times for one header click. Each costly step
// compares its input with the last value seen and is skipped when that is unchanged; the sort mark
// alone is worked out each time.
void FileListView::criteriaChanged() {
    const SearchCriteria& criteria = search_->criteria();
    // The tokens are cut once per change of the text or the target, not per cell.
    if (!highlightPrimed_ || criteria.text != lastHighlightText_ || criteria.target != lastHighlightTarget_) {
        // The flag forces the first pass through even when text and target equal the members'
        // initial values.
        highlightPrimed_ = true;
        lastHighlightText_ = criteria.text;
        lastHighlightTarget_ = criteria.target;
        // The cell's generation counter tells whether the new tokens differ from the old ones. The
        // table is repainted only then, so typing that leaves the tokens unchanged costs no paint.
        const quint64 before = table_->fileNameCell()->tokenGeneration();
        table_->fileNameCell()->setHighlightTokens(filenameHighlightTokens(criteria));
        if (table_->fileNameCell()->tokenGeneration() != before) table_->viewport()->update();
    }
    if (!(criteria.scope == lastScope_)) {
        lastScope_ = criteria.scope;
        refreshCurrentFolder(criteria.scope);
    }
    // A new trigger means that a search was asked for, so the keyboard moves to the results.
    if (criteria.searchTrigger != lastTrigger_) {
        lastTrigger_ = criteria.searchTrigger;
        table_->setFocus(Qt::OtherFocusReason);
    }
    updateSortMark();
}

void FileListView::updateSortMark() {
    // Score is left out of the loop and handled after it, because it can be missing for two
    // reasons: the results are not scored, or the user hid it. Either way it enters the list at
    // most once.
    std::vector<FileListColumn> hidden;
    for (const auto& info : kFileListColumns)
        if (info.column != FileListColumn::score && !table_->isColumnShown(info.column)) hidden.push_back(info.column);
    if (!table_->isScoreColumnPresent() || !table_->isColumnShown(FileListColumn::score)) hidden.push_back(FileListColumn::score);
    const SearchCriteria& criteria = search_->criteria();
    table_->setSortMark(sortMarkColumn(criteria, table_->isScoreColumnPresent(), hidden), criteria.isAscending);
}

void FileListView::sortByHeader(FileListColumn column) {
    // The request must be complete before the first write: each write can come back through
    // criteriaChanged and move the mark this decision depends on. With name descending, a click on
    // File Path gives name ascending.
    const SortRequest request = sortRequestForHeaderClick(search_->criteria(), column, table_->sortMark());
    search_->updateCriteria([&](SearchCriteria& c) { c.sortOption = request.option; });
    search_->updateCriteria([&](SearchCriteria& c) { c.isAscending = request.ascending; });
    search_->updateCriteria([](SearchCriteria& c) { c.searchTrigger = QUuid::createUuid(); });
    if (debugEnabled())
        std::cout << sortOrderDebugLine(request.option, request.ascending, search_->results().size()).toStdString()
                  << std::endl;
}

// A scope without a folder clears the stored folder at once. For a folder scope the returned
// future finishes when the answer has been applied or dropped.
QFuture<void> FileListView::refreshCurrentFolder(const SearchScope& scope) {
    const auto folderId = scope.folderId();
    if (!folderId) {
        currentFolder_.reset();
        return QtFuture::makeReadyFuture();
    }
    const int64_t id = *folderId;
    // If the scope goes from folder 3 to folder 7 before the first read ends, the answer for 3 no
    // longer matches the criteria and is dropped.
    QPointer<FileListView> self(this);
    return actions_->readFolder(id).then(this, [self, id](std::optional<Folder> folder) {
        // A late answer for an earlier scope never overwrites the newer one's folder.
        if (self && self->search_->criteria().scope == SearchScope::folder(id)) self->currentFolder_ = std::move(folder);
    });
}

// A list built without a selection object passes an empty set, so the dragged row is all that
// rowsForDrag has to go by.
QList<FileDragItem> FileListView::dragItems(const SearchResultFile& start) {
    const auto rows = RowDrag::rowsForDrag(search_->results(), selection_ ? selection_->ids() : QSet<qint64>{}, start);
    return RowDrag::dragItems(rows, deps_.resolveBookmark);
}

// The caller owns the returned menu; null means that the row does not exist.
QMenu* FileListView::makeRowMenu(int rowIndex) {
    const SearchResultFile* row = model_->rowAt(rowIndex);
    if (!row) return nullptr;
    RowMenuInput input;
    input.clickedId = row->id;
    input.selection = selection_ ? selection_->ids() : QSet<qint64>{};
    // Tells the menu whether an id is among the rows now in the model; rowOf gives a negative
    // number for one that is not.
    input.isLoaded = [this](int64_t id) { return model_->rowOf(id) >= 0; };
    input.currentFolder = currentFolder_;
    // Looked up at every menu: the registry may come to exist after the list was built.
    QPointer<EditorListSource> editors = deps_.editors ? deps_.editors : sharedEditorListSource();
    // The entries are read once, while the menu is built, and the index passed to openInEditor
    // counts in that list. The guarded pointer is captured by the actions, which do nothing if the
    // source has been destroyed in the meantime.
    if (editors) input.editors = editors->editors();
    if (deps_.collections) input.collections = deps_.collections->rawCollectionFolders();

    // Copied out of the row because the pointer leads into the model's results, which may be
    // replaced while the menu is open.
    const int64_t id = row->id;
    const QString name = row->displayName();
    const std::optional<QUrl> url = row->absoluteURL;
    RowMenuActions actions;
    actions.searchSimilar = [this, id, name] { actions_->searchSimilarAudio(id, name); };
    actions.showInFileManager = [url] {
        if (url && url->isLocalFile()) FileManagerReveal::reveal(url->toLocalFile());
    };
    actions.openInEditor = [editors, url](std::size_t index) {
        if (editors && url) editors->open(index, *url);
    };
    actions.addEditor = [editors] {
        if (editors) editors->addEditor();
    };
    actions.addToCollection = [this](const QList<qint64>& targets, int64_t collection) {
        deps_.library->addAssetsToCollection(targets, collection);
    };
    actions.markAs = [this](const QList<qint64>& targets, AssetType type) { actions_->markAssetType(targets, type); };
    // Removal does not start here: the menu's request goes to the confirmation first.
    actions.requestRemoval = [this](const QSet<qint64>& targets, DeleteActionType type) { confirmRemoval(targets, type); };
    return RowContextMenu::build(input, actions, this);
}

QFuture<void> FileListView::confirmRemoval(QSet<qint64> targets, DeleteActionType type) {
    const DeleteAlertTexts texts = deleteAlertTexts(type, targets.size());
    ConfirmationRequest request;
    request.title = texts.title;
    request.message = texts.message;
    request.style = AlertStyle::warning;
    // The position is the answer: the continuation treats index 0 as consent and everything else
    // as a refusal, so the destructive button must stay first.
    request.buttons = {{texts.confirmButton, AlertButtonRole::destructive}, {tr("Cancel"), AlertButtonRole::reject}};
    // The folder is read when the user confirms: the scope may change while the alert is up.
    QPointer<FileListView> self(this);
    // The continuation itself returns a future, so unwrap() flattens the two. The result then
    // finishes after the removal, not as soon as the alert closes.
    return showConfirmation(request)
        .then(this,
              [self, targets, type](int chosen) {
                  if (!self || chosen != 0) return QtFuture::makeReadyFuture();
                  // Passed for every kind of removal, though executeDelete uses it for the
                  // collection case alone.
                  std::optional<int64_t> folderId;
                  if (self->currentFolder_) folderId = self->currentFolder_->id;
                  return self->actions_->executeDelete(targets, type, folderId);
              })
        .unwrap();
}

// Empty means no local folder, not no files. Without a folder model the answer is false, so the
// ordinary "No Results Found" text is used.
bool FileListView::isLibraryEmpty() const {
    return deps_.collections && deps_.collections->rawLocalFolders().empty();
}

// Asks whether the veil was hidden explicitly; isVisible() would also be false while the list
// itself is off screen.
bool FileListView::isTableDimmed() const { return !dim_->isHidden(); }

// This accessor and the next two build their layer when needed. A new layer starts hidden, so
// updateLayers must follow to give it the visibility the current state calls for.
QWidget* FileListView::emptyState() {
    ensureLayers(true, false, false);
    updateLayers();
    return emptyState_;
}

QWidget* FileListView::searchingIndicator() {
    ensureLayers(false, true, false);
    updateLayers();
    return searchingIndicator_;
}

QWidget* FileListView::pagingIndicator() {
    ensureLayers(false, false, true);
    updateLayers();
    return pagingIndicator_;
}

// Builds the requested layers that do not exist yet and never discards one. Placing them is needed
// just when something was made, since a new widget has neither its geometry nor its place in the
// stack.
void FileListView::ensureLayers(bool empty, bool searching, bool paging) {
    bool made = false;
    if (empty && !emptyState_) {
        emptyState_ = makeEmptyState(this);
        made = true;
    }
    if (searching && !searchingIndicator_) {
        searchingIndicator_ = makeSearchingIndicator(this);
        made = true;
    }
    if (paging && !pagingIndicator_) {
        pagingIndicator_ = makeIndicator(this, QStringLiteral("pagingIndicator"), 14, 8, 40, {});
        made = true;
    }
    if (made) placeLayers();
}

// Derives every layer's visibility from three facts about the search, so it can be called at any
// time and in any order. A running first page shows the veil and the searching indicator, even
// over old results. While a further page runs, the veil and that indicator stay away and the
// paging indicator shows instead. No results and no running search show the empty state.
void FileListView::updateLayers() {
    const bool searching = search_->isSearching();
    const bool paging = search_->isPaginating();
    const bool empty = search_->results().empty();
    const bool showEmpty = empty && !searching;
    const bool showSearching = searching && !paging;
    // A start whose first page comes in before the list shows never builds the indicator.
    ensureLayers(showEmpty, showSearching && isVisible(), paging);
    // The table is dimmed only while a first page runs.
    dim_->setVisible(showSearching);
    if (emptyState_) {
        // A library without a folder has nothing any search could find: it says so, rather than
        // asking for another description.
        const bool noFiles = isLibraryEmpty();
        // The wording is set on each pass because the library can gain or lose its folders while
        // this widget exists.
        emptyState_->findChild<QLabel*>(QStringLiteral("emptyTitle"))->setText(noFiles ? tr("No Files Yet") : tr("No Results Found"));
        emptyState_->findChild<QLabel*>(QStringLiteral("emptyText"))
            ->setText(noFiles ? tr("Add a folder of sounds from the sidebar to start your library.")
                              : tr("Try entering a different sound description."));
        emptyState_->setVisible(showEmpty);
    }
    if (searchingIndicator_) searchingIndicator_->setVisible(showSearching);
    if (pagingIndicator_) pagingIndicator_->setVisible(paging);
}

// The raise() calls set the stacking from bottom to top: veil, empty state, searching indicator,
// paging indicator. Their order must be kept, or the veil would cover the indicators.
void FileListView::placeLayers() {
    const QRect area = rect();
    dim_->setGeometry(area);
    dim_->raise();
    if (emptyState_) {
        emptyState_->setGeometry(area);
        emptyState_->raise();
    }
    if (searchingIndicator_) {
        // The size hint includes the shadow's room, which is the same on each side, so centring
        // the widget also centres the visible panel.
        const QSize s = searchingIndicator_->sizeHint();
        searchingIndicator_->setGeometry(QRect(area.center() - QPoint(s.width() / 2, s.height() / 2), s));
        searchingIndicator_->raise();
    }
    if (pagingIndicator_) {
        // bottom() is the last row inside the area, one less than its height. In an 800 by 600
        // list a hint of 56 by 24 is placed at x 399 - 28 = 371 and y 599 - 10 - 24 = 565.
        const QSize p = pagingIndicator_->sizeHint();
        pagingIndicator_->setGeometry(area.center().x() - p.width() / 2, area.bottom() - 10 - p.height(), p.width(),
                                      p.height());
        pagingIndicator_->raise();
    }
}

// While the list is hidden, updateLayers does not build the searching indicator. This second pass
// builds it if the first page is still running when the list appears.
void FileListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateLayers();
}

// The layers are outside the layout, so they would keep their old geometry without this call.
void FileListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLayers();
}

} // namespace vessa
