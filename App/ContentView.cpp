#include "App/ContentView.h"

#include "App/SoundModelNotice.h"
#include "DataModels/FolderStore.h"
#include "DesignSystem/FractionSplitter.h"
#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Features/FileList/FileListView.h"
#include "Features/FileList/ResultsTableView.h"
#include "Features/FileList/RowSelection.h"
#include "Features/Inspector/InspectorModel.h"
#include "Features/Inspector/InspectorView.h"
#include "Features/NavigationBar/NavigationBarView.h"
#include "Features/SearchBar/SearchHeaderView.h"
#include "Features/SearchBar/UniversalMenuView.h"
#include "Features/Settings/AdvancedSettingsTab.h"
#include "Features/Settings/BackupReminderBanner.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Sidebar/SidebarView.h"
#include "Features/Tags/AllTagsView.h"
#include "Features/Tags/TagManager.h"
#include "Features/Tags/TagView.h"
#include "Features/Toast/ToastOverlay.h"
#include "Features/UCS/AllUCSView.h"
#include "Features/Waveform/WaveformTransportBar.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Database/BackupManager.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/AppWindows.h"
#include "Services/Helper/ToastManager.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/ModelReadiness.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Services/Search/LocalAPIServer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListView>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <bit>
#include <limits>

namespace vessa {

namespace {

SearchViewModelDependencies withDefaults(SearchViewModelDependencies search, const ContentViewDependencies& deps) {
    if (!search.pool) search.pool = deps.pool;
    if (!search.library) search.library = deps.library;
    if (!search.settings) search.settings = deps.settings;
    return search;
}

// The selection as an open-addressed table of ids, made once per change: the pass over every loaded
// row then costs one multiply and, nearly always, one probe per row, where QSet's seeded hash
// made the lookups the bulk of a selection change over thousands of rows.
class IdTable {
public:
    explicit IdTable(const QSet<qint64>& ids) {
        const std::size_t capacity = std::bit_ceil(std::size_t(ids.size()) * 2 + 2);
        shift_ = 64 - std::countr_zero(capacity);
        slots_.assign(capacity, kEmpty);
        for (qint64 id : ids) {
            if (id == kEmpty) {
                hasEmptyValue_ = true;
                continue;
            }
            std::size_t slot = home(id);
            while (slots_[slot] != kEmpty) slot = (slot + 1) & (capacity - 1);
            slots_[slot] = id;
        }
    }

    bool contains(qint64 id) const {
        if (id == kEmpty) return hasEmptyValue_;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = home(id);; slot = (slot + 1) & mask) {
            if (slots_[slot] == id) return true;
            if (slots_[slot] == kEmpty) return false; // at least half the slots are empty
        }
    }

private:
    static constexpr qint64 kEmpty = std::numeric_limits<qint64>::min();
    std::size_t home(qint64 id) const {
        return std::size_t((quint64(id) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    std::vector<qint64> slots_;
    int shift_ = 0;
    bool hasEmptyValue_ = false;
};

ContentViewDependencies resolved(ContentViewDependencies deps) {
    if (!deps.settings) deps.settings = &Settings::shared();
    if (!deps.library) deps.library = &LibraryManager::shared();
    if (!deps.pool) deps.pool = []() -> ConnectionPool& { return DatabaseManager::shared().dbPool(); };
    if (!deps.folders) deps.folders = &FolderViewModel::shared();
    if (!deps.tags) deps.tags = &TagManager::shared();
    if (!deps.backups) deps.backups = &BackupManager::shared();
    if (!deps.toasts) deps.toasts = &ToastManager::shared();
    if (!deps.insertion) deps.insertion = &DAWInsertionContext::shared();
    if (!deps.startAPIServer) deps.startAPIServer = [](int port) { LocalAPIServer::shared().start(port); };
    if (!deps.isSoundModelInstalled) deps.isSoundModelInstalled = [] { return vessa::isSoundModelInstalled(); };
    if (!deps.readiness) {
        // The shared readiness fills the tags' missing vectors through the tag store, which sits
        // above the library.
        ModelReadiness::shared().setTagVectorFiller([] { return TagManager::shared().fillMissingVectors(); });
        deps.readiness = &ModelReadiness::shared();
    }
    if (!deps.waveform.settings) deps.waveform.settings = deps.settings;
    if (!deps.waveform.folders) deps.waveform.folders = deps.folders;
    if (!deps.waveform.library) deps.waveform.library = deps.library;
    if (!deps.waveform.insertion) deps.waveform.insertion = deps.insertion;
    return deps;
}

} // namespace

ContentView::ContentView(QWidget* parent) : ContentView(ContentViewDependencies{}, parent) {}

ContentView::ContentView(ContentViewDependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(resolved(std::move(dependencies))), settings_(*deps_.settings),
      navigation_(SidebarNavigation::all()),
      search_(new SearchViewModel(withDefaults(std::move(deps_.search), deps_), this)),
      selection_(new SelectionState(this)), inspectorModel_(nullptr), checks_(nullptr) {
    // The first page's query runs on a worker while the panes below are built.
    search_->startFirstBrowseNow();
    InspectorModelDependencies inspectorDeps;
    inspectorDeps.pool = deps_.pool;
    inspectorDeps.library = deps_.library;
    inspectorDeps.search = search_;
    inspectorModel_ = new InspectorModel(std::move(inspectorDeps), this);
    checks_ = new LaunchChecks(this, std::move(deps_.checks), this);
    build();

    // The missing roots are looked at now and then only while the app is in front.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        deps_.folders->rootWatch().setApplicationActive(state == Qt::ApplicationActive);
    });
    connect(&navigation_, &SidebarNavigationBinding::changed, this, &ContentView::navigationChanged);
    connect(selection_, &SelectionState::idsChanged, this, &ContentView::selectionChanged);
    connect(selection_, &SelectionState::focusedIdChanged, this, [this] { focusedResultChanged(); });
    // A new page, a refreshed row or another search can change (or remove) the focused result.
    connect(search_, &SearchViewModel::resultsChanged, this, [this] { focusedResultChanged(); });
    connect(inspectorModel_, &InspectorModel::navigationRequested, this,
            [this](const SidebarNavigation& target) { navigation_.set(target); });
    // The start returns at once while a server exists; a theme change asks again.
    connect(&settings_, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::appTheme.name && isVisible()) startAPIServerIfEnabled();
    });
    // A page that came in during the build goes into the list now, not a turn later.
    search_->deliverArrivedPage();
}

ContentView::~ContentView() {
    // The panes go first, while the models and the navigation binding they hold are whole: by the
    // time QWidget deletes its children, the members are gone and the models, made first, would
    // be deleted before the views that read them.
    // One at a time: a pane's teardown may take a sibling with it.
    while (QWidget* pane = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete pane;
}

void ContentView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sidebarSplit_ = new FractionSplitter(
        Qt::Horizontal, {SettingsKeys::layoutSidebarFraction, {0.1, 0.6}, SplitSide::first},
        settings_, this);
    layout->addWidget(sidebarSplit_);

    sidebar_ = new SidebarView(navigation_, *deps_.library, *deps_.folders, settings_, {}, sidebarSplit_);
    sidebar_->connectBackupManager(*deps_.backups);
    sidebar_->connectPreparationState(*deps_.readiness->progressState());

    content_ = new QStackedWidget(sidebarSplit_);
    sidebarSplit_->setPanes(sidebar_, content_);

    // Browsing area: the list row over the preview pane, which keeps its height on resize.
    previewSplit_ = new FractionSplitter(
        Qt::Vertical, {SettingsKeys::layoutListRowFraction, {0.2, 0.1}, SplitSide::second},
        settings_, content_);
    listSplit_ = new FractionSplitter(
        Qt::Horizontal,
        {SettingsKeys::layoutListColumnFraction, {0.4, 0.2}, SplitSide::second}, settings_,
        previewSplit_);

    auto* listColumn = new QWidget(listSplit_);
    auto* column = new QVBoxLayout(listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    banner_ = new BackupReminderBanner(settings_, [] { AppWindows::open(QStringLiteral("settings")); }, listColumn);
    SearchHeaderSources sources;
    sources.tags = deps_.tags;
    sources.folders = deps_.folders;
    sources.library = deps_.library;
    sources.settings = deps_.settings;
    sources.tagChips = tagViewChipFactory();
    header_ = new SearchHeaderView(*search_, [this](const SearchScope& scope) { restoreScope(scope); },
                                   std::move(sources), listColumn);
    NavigationBarDependencies barDeps;
    barDeps.readChain = [pool = deps_.pool](int64_t id) -> Result<std::vector<Folder>> {
        return pool().read([id](Connection& db) { return FolderStore::pathFromRoot(db, id); });
    };
    navigationBar_ = new NavigationBarView(navigation_, *search_, std::move(barDeps), listColumn);
    FileListViewDependencies listDeps;
    listDeps.library = deps_.library;
    listDeps.pool = deps_.pool;
    listDeps.settings = deps_.settings;
    listDeps.collections = deps_.folders;
    listDeps.toast = [toasts = deps_.toasts](const QString& message) { toasts->show(message, 3.0); };
    fileList_ = new FileListView(search_, selection_, std::move(listDeps), listColumn);

    auto* bannerRow = new QVBoxLayout;
    bannerRow->setContentsMargins(12, 0, 12, 0);
    bannerRow->addWidget(banner_);
    modelNotice_ = new SoundModelNotice(deps_.isSoundModelInstalled, listColumn);
    bannerRow->addWidget(modelNotice_);
    column->addLayout(bannerRow);
    auto* headerRow = new QVBoxLayout;
    headerRow->setContentsMargins(12, 8, 12, 0);
    headerRow->addWidget(header_);
    column->addLayout(headerRow);
    column->addWidget(navigationBar_);
    column->addWidget(fileList_, 1);

    // The inspector is the costliest pane to build and a start has no focused file to show in
    // it, so the split has no second pane until it first shows; the preview pane is added when a
    // file is first focused, for the same reason. No empty host stands in for either.
    listSplit_->setPanes(listColumn, nullptr);
    previewSplit_->setPanes(listSplit_, nullptr);

    // The tag and UCS pages are built the first time they are asked for: most sessions never open
    // them, and the UCS tree is the costliest pane to build.
    content_->addWidget(previewSplit_);
    content_->setCurrentWidget(previewSplit_);

    connect(navigationBar_, &NavigationBarView::showInspectorToggled, this, &ContentView::setShowInspector);

    toast_ = new ToastOverlay(this, deps_.toasts);
    // The search header's drop-down and the toast must stay above the splits.
    header_->raise();
    toast_->raise();
    updateSplitVisibility();
}

namespace {

bool isTabStop(const QWidget* w) {
    return w && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->focusProxy();
}

} // namespace

QList<QWidget*> ContentView::tabPanes() const {
    QList<QWidget*> panes;
    for (QWidget* pane : {static_cast<QWidget*>(sidebar_), static_cast<QWidget*>(header_), static_cast<QWidget*>(fileList_),
                          static_cast<QWidget*>(inspector_), static_cast<QWidget*>(preview_)})
        if (pane && pane->isVisible() && focusTargetOf(pane)) panes << pane;
    return panes;
}

QWidget* ContentView::focusTargetOf(QWidget* pane) const {
    if (pane == fileList_) return fileList_->table();
    if (pane == header_) return header_->field();
    if (pane == sidebar_) return sidebar_->list();
    if (pane == preview_) {
        // The play button: Space on it plays, as it does in the list.
        QWidget* play = preview_->transportBar()->playButton();
        if (isTabStop(play)) return play;
    }
    // Else the pane's first control in the focus chain.
    for (QWidget* w = pane->nextInFocusChain(); w && w != pane; w = w->nextInFocusChain()) {
        if (!pane->isAncestorOf(w)) continue;
        if (isTabStop(w)) return w;
    }
    return nullptr;
}

bool ContentView::focusNextPrevChild(bool next) {
    if (page() != Page::browsing) return QWidget::focusNextPrevChild(next);
    const QList<QWidget*> panes = tabPanes();
    QWidget* focused = QApplication::focusWidget();
    if (panes.isEmpty() || !focused || !isAncestorOf(focused)) return QWidget::focusNextPrevChild(next);
    qsizetype current = -1;
    for (qsizetype i = 0; i < panes.size(); ++i)
        if (panes[i] == focused || panes[i]->isAncestorOf(focused)) current = i;
    // A form: the inspector's fields take Tab among themselves, and its last one hands on.
    if (current >= 0 && panes[current] == inspector_) {
        for (QWidget* w = next ? focused->nextInFocusChain() : focused->previousInFocusChain(); w && w != focused;
             w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
            if (!isTabStop(w)) continue;
            if (!inspector_->isAncestorOf(w)) break;
            // Going back, the field before the first one is the previous pane.
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    const qsizetype n = panes.size();
    const qsizetype target = current < 0 ? (next ? 0 : n - 1) : (current + (next ? 1 : n - 1)) % n;
    QWidget* into = focusTargetOf(panes[target]);
    if (!into) return QWidget::focusNextPrevChild(next);
    into->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

ContentView::Page ContentView::page() const {
    if (tagsPage_ && content_->currentWidget() == tagsPage_) return Page::tags;
    if (ucsPage_ && content_->currentWidget() == ucsPage_) return Page::ucs;
    return Page::browsing;
}

void ContentView::showPage(Page shown) {
    if (shown == Page::tags && !tagsPage_) {
        tagsPage_ = new AllTagsView(*search_, navigation_, content_, deps_.tags, deps_.settings);
        content_->addWidget(tagsPage_);
    }
    if (shown == Page::ucs && !ucsPage_) {
        ucsPage_ = new AllUCSView(*search_, navigation_, content_);
        content_->addWidget(ucsPage_);
    }
    QWidget* page = shown == Page::tags ? static_cast<QWidget*>(tagsPage_)
                  : shown == Page::ucs  ? static_cast<QWidget*>(ucsPage_)
                                        : static_cast<QWidget*>(previewSplit_);
    content_->setCurrentWidget(page);
}

InspectorView* ContentView::inspector() {
    ensureInspector();
    return inspector_;
}

void ContentView::ensureInspector() {
    if (inspector_) return;
    inspector_ = new InspectorView(*inspectorModel_, listSplit_);
    listSplit_->setSecondPane(inspector_);
}

WaveformView* ContentView::preview() {
    ensurePreview();
    return preview_;
}

void ContentView::ensurePreview() {
    if (preview_) return;
    preview_ = new WaveformView(search_, deps_.waveform, previewSplit_);
    preview_->setSelectedFileCount(int(selection_->ids().size()));
    preview_->setFile(selectedFile_);
    previewSplit_->setSecondPane(preview_);
}

bool ContentView::isInspectorVisible() const { return !listSplit_->isSecondHidden(); }

bool ContentView::isPreviewVisible() const { return !previewSplit_->isSecondHidden(); }

void ContentView::setShowInspector(bool show) {
    if (showInspector_ == show) return;
    showInspector_ = show;
    navigationBar_->setShowInspector(show);
    updateSplitVisibility();
}

void ContentView::restoreScope(const SearchScope& scope) { navigation_.set(SidebarNavigation::fromScope(scope)); }

void ContentView::navigationChanged() {
    const auto& navigation = navigation_.value();
    // Each write is its own assignment of the whole criteria, read fresh; the model's debounce
    // folds them into one search.
    if (!navigation || navigation->kind() == SidebarNavigation::Kind::all) {
        search_->updateCriteria([](SearchCriteria& c) { c.scope = SearchScope::all(); });
    } else if (navigation->kind() == SidebarNavigation::Kind::smartGroup) {
        const SmartGroup group = *navigation->group();
        search_->updateCriteria([group](SearchCriteria& c) { c.scope = SearchScope::smartGroup(group); });
        if (group == SmartGroup::recents) {
            search_->updateCriteria([](SearchCriteria& c) { c.sortOption = SortOption::dateAdded; });
            search_->updateCriteria([](SearchCriteria& c) { c.isAscending = false; });
        }
    } else if (navigation->kind() == SidebarNavigation::Kind::folder) {
        const SearchScope scope = SearchScope::folder(*navigation->folderId());
        // A scope restored from the history already names the folder: its local flag stands.
        if (!(search_->criteria().scope == scope))
            search_->updateCriteria([](SearchCriteria& c) { c.isLocalSearch = true; });
        search_->updateCriteria([scope](SearchCriteria& c) { c.scope = scope; });
    }

    Page shown = Page::browsing;
    if (navigation && navigation->kind() == SidebarNavigation::Kind::tagManagement) shown = Page::tags;
    if (navigation && navigation->kind() == SidebarNavigation::Kind::ucsManagement) shown = Page::ucs;
    showPage(shown);
}

std::vector<const SearchResultFile*> ContentView::selectedResults(const std::vector<SearchResultFile>& results,
                                                                  const QSet<qint64>& ids) {
    std::vector<const SearchResultFile*> selected;
    if (ids.isEmpty()) return selected;
    selected.reserve(std::min<std::size_t>(results.size(), std::size_t(ids.size())));
    const IdTable table(ids);
    for (const SearchResultFile& row : results)
        if (table.contains(row.id)) selected.push_back(&row);
    return selected;
}

std::optional<SearchResultFile> ContentView::findResult(const std::vector<SearchResultFile>& results,
                                                        std::optional<int64_t> id) {
    if (!id) return std::nullopt;
    for (const SearchResultFile& row : results)
        if (row.id == *id) return row;
    return std::nullopt;
}

void ContentView::selectionChanged() {
    if (preview_) preview_->setSelectedFileCount(int(selection_->ids().size()));
    focusedResultChanged(true);
    updateInsertionContext();
}

void ContentView::focusedResultChanged(bool force) {
    auto next = findResult(search_->results(), selection_->focusedId());
    if (!force && next == selectedFile_) return;
    selectedFile_ = std::move(next);
    QSet<int64_t> ids;
    for (qint64 id : selection_->ids()) ids.insert(int64_t(id));
    inspectorModel_->setInputs(selectedFile_, std::move(ids));
    if (selectedFile_) ensurePreview();
    if (preview_) preview_->setFile(selectedFile_);
    updateSplitVisibility();
}

void ContentView::updateSplitVisibility() {
    const bool hideInspector = !selectedFile_ || !showInspector_;
    if (!hideInspector) ensureInspector();
    listSplit_->setSecondHidden(hideInspector);
    previewSplit_->setSecondHidden(!selectedFile_);
}

void ContentView::updateInsertionContext() {
    deps_.insertion->updateSelectedRows(selectedResults(search_->results(), selection_->ids()));
}

void ContentView::startAPIServerIfEnabled() {
    if (!settings_.get(SettingsKeys::isAPIServerEnabled)) return;
    const qint64 port = settings_.get(SettingsKeys::apiServerPort);
    deps_.startAPIServer(int(port));
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    search_->deliverArrivedPage();
    // The appearance sequence: the restore notice is decided before either check starts.
    checks_->checkRestoreNotice();
    updateSplitVisibility();
    updateInsertionContext();
    checks_->checkPendingIndexingOnLaunch();
    checks_->checkFilenameSearchMigrationOnLaunch();
    // What a crash during a write into a file left behind, settled before any rescan runs.
    if (!recoveryStarted_) {
        recoveryStarted_ = true;
        (void)deps_.library->recoverInterruptedWrites();
    }
    startAPIServerIfEnabled();
    // After the launch check has looked at the model: files installed later are noticed, the
    // notice goes, and what waited for the model is offered once. The text tower starts loading.
    if (!readinessStarted_) {
        readinessStarted_ = true;
        ModelReadiness* readiness = deps_.readiness;
        connect(readiness, &ModelReadiness::becameUsable, this, [this] {
            checks_->modelBecameUsable();
            if (modelNotice_) modelNotice_->refresh();
        });
        connect(qApp, &QGuiApplication::applicationStateChanged, readiness, [readiness](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) readiness->check();
        });
        if (readiness->isUsable()) checks_->modelBecameUsable();
        readiness->start();
    }
}

} // namespace vessa
