// Views of the search bar: the header with every kind of pill and an active filter, its history
// drop-down, and the command list under "/". Each runs on throw-away settings and a throw-away
// library, never the user's.
#include "../SnapshotRegistry.h"

#include "DataModels/AudioAsset.h"
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHeaderView.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/SearchBar/TagSource.h"
#include "Features/SearchBar/UniversalMenuView.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/GlobalShortcuts.h"
#include "Services/Library/LibraryManager.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

using namespace vessa;

namespace {

// The views show the bar, not results: every page is empty.
struct EmptyPages : SearchPageSource {
    // The future is already finished, so a search ends without waiting, whatever its criteria. The
    // criteria are not read at all.
    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria&, int64_t, int64_t) override {
        return QtFuture::makeReadyFuture(Result<SearchPage>(SearchPage{}));
    }
};

// The views take their tags from this list by position, 0 for Impact and 1 for Whoosh, so a pill
// carries the same id and colour as the tag the header can look up. allTags returns a reference,
// so the source must outlive its users.
struct SnapshotTags : TagSource {
    QList<AudioTag> tags{AudioTag{1, QStringLiteral("Impact"), QStringLiteral("#D94C4C")},
                         AudioTag{2, QStringLiteral("Whoosh"), QStringLiteral("#4C7FD9")}};
    const QList<AudioTag>& allTags() const override { return tags; }
};

// Everything a header needs, made once and kept for the process (the tool renders one view).
struct SnapshotWorld {
    // Members are built in this order: settings need the folder, and history and shortcuts need
    // the settings. The constructor's body then fills the database, library and model, which start
    // out null.
    snapshot::ToolHome dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SearchHistoryManager history{settings};
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> library;
    GlobalShortcuts shortcuts{settings};
    SnapshotTags tags;
    std::unique_ptr<SearchViewModel> model;

    SnapshotWorld();
    // Dereferences the model, so it may be called only once the constructor has finished. The
    // sources point into this world, which is never deleted. The UCS lookup finds nothing, and the
    // callbacks for a scope and for the main window do nothing, so the header acts on no other
    // part of the program.
    SearchHeaderView* header(QWidget* parent) {
        SearchHeaderSources sources;
        sources.tags = &tags;
        sources.history = &history;
        sources.library = library.get();
        sources.settings = &settings;
        sources.globalShortcuts = &shortcuts;
        sources.ucsLookup = [](const QString&) { return std::vector<UCSToken>{}; };
        sources.openMainWindow = [] {};
        return new SearchHeaderView(*model, [](const SearchScope&) {}, sources, parent);
    }
};

SnapshotWorld& world() {
    // Made on first use inside a factory, not during static initialisation, when the views only
    // register themselves.
    static SnapshotWorld* instance = new SnapshotWorld; // lives until the tool exits
    return *instance;
}

// Shared by the pill view and the history view, so both show the same category.
UCSToken doorToken() {
    UCSToken token;
    token.category = QStringLiteral("DOORS");
    token.subCategory = QStringLiteral("Wood");
    token.catID = QStringLiteral("DOORWood");
    return token;
}

// A window wide enough for the header and its drop-down.
QWidget* headerWindow(SearchHeaderView** out) {
    auto* host = new QWidget;
    host->setMinimumSize(760, 420);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    SearchHeaderView* header = world().header(host);
    layout->addWidget(header);
    // The stretch takes the spare height and holds the header at the top, which leaves the space
    // below it free for the drop-down.
    layout->addStretch();
    *out = header;
    // The host has no parent, so whoever receives it owns it. The header is its child and is
    // deleted with it.
    return host;
}

} // namespace

VESSA_SNAPSHOT_VIEW(search_bar, "search-bar") {
    SearchHeaderView* header = nullptr;
    QWidget* host = headerWindow(&header);
    // Works on a copy of the current criteria and hands it back in one setCriteria call, so the
    // model never holds a half-filled set and the fields not named here keep their values.
    SearchCriteria c = world().model->criteria();
    c.target = SearchTarget::semantic;
    c.selectedTags = {world().tags.tags[0]};
    c.selectedUCS = {doorToken()};
    // EmptyPages ignores the criteria, so the vector's content cannot change the results; it is
    // here for the pill.
    c.queryVectors = std::vector<QByteArray>{QByteArray(4096, 0)};
    c.similarAudioSource = SimilarAudioSource{QStringLiteral("kick_01"), 65.5, 70.0};
    c.text = QStringLiteral("metal slam");
    c.selectedFormats = {QStringLiteral("WAV")};
    world().model->setCriteria(c);
    // Replaces the 420 set by headerWindow, since this view opens no drop-down.
    host->setMinimumHeight(140);
    return host;
}

VESSA_SNAPSHOT_VIEW(search_bar_history, "search-bar-history") {
    // The three entries are stored before the header is built, so they are there when the
    // drop-down opens. Each uses different fields: text with a scope, two tags with a connection,
    // and a similar sound with a UCS token.
    SearchHistoryManager& history = world().history;
    SearchCriteria rain;
    rain.text = QStringLiteral("rain on tin roof");
    rain.scope = SearchScope::smartGroup(SmartGroup::recents);
    history.add(rain);
    SearchCriteria tagged;
    tagged.target = SearchTarget::sfx;
    // Two tags, because a connection needs at least two terms to join. They are in the reverse of
    // the source's order.
    tagged.selectedTags = {world().tags.tags[1], world().tags.tags[0]};
    tagged.searchTokenConnection = SearchTokenConnection::andConnection;
    history.add(tagged);
    SearchCriteria similar;
    similar.queryVectors = std::vector<QByteArray>{QByteArray(4096, 0)};
    similar.similarAudioSource = SimilarAudioSource{QStringLiteral("kick_01"), 65.5, 70.0};
    similar.selectedUCS = {doorToken()};
    history.add(similar);
    SearchHeaderView* header = nullptr;
    QWidget* host = headerWindow(&header);
    // Once on screen, as Down on the empty field does.
    QTimer::singleShot(100, header, [header] { header->openHistory(); });
    return host;
}

VESSA_SNAPSHOT_VIEW(search_bar_commands, "search-bar-commands") {
    SearchHeaderView* header = nullptr;
    QWidget* host = headerWindow(&header);
    // Raises the minimum height from 420 to make room for the command list.
    host->setMinimumHeight(820);
    // The header is the timer's context object, so if it is destroyed within the 100 ms the call
    // is dropped and the captured pointer is never used.
    QTimer::singleShot(100, header, [header] {
        // Carries the text as well as the key code, since Qt's text fields insert an event's text.
        // sendEvent delivers before it returns, so the event can live on the stack.
        QKeyEvent slash(QEvent::KeyPress, Qt::Key_Slash, Qt::NoModifier, QStringLiteral("/"));
        QCoreApplication::sendEvent(header->field(), &slash);
    });
    return host;
}

// Builds in order of need: the database first, then its one asset, then the library, and the model
// last, because it takes pointers to the library, history and settings.
SnapshotWorld::SnapshotWorld() {
    auto opened = DatabaseManager::open(dir.filePath(QStringLiteral("db.sqlite")));
    if (!opened) qFatal("the snapshot library could not be made");
    database = std::move(*opened);
    (void)database->dbPool().write([](Connection& db) {
        AudioAsset asset;
        // The similar-sound pills name this file without its extension, as "kick_01".
        asset.fileName = QStringLiteral("kick_01.wav");
        asset.fileHash = QStringLiteral("snapshot");
        asset.format = QStringLiteral("WAV");
        asset.duration = 1;
        asset.sampleRate = 48000;
        asset.channels = 2;
        asset.bitDepth = 24;
        asset.dateAdded = QDateTime::currentDateTimeUtc();
        AssetTable::insert(db, asset);
    });
    // The lambda looks the pool up through this at each call, so it needs the database to be set
    // and the world to stay in place. The model's pool below works the same way.
    library = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); }, LibraryManagerSeams{});
    SearchViewModelDependencies deps;
    // The model's dependencies hold the only reference to the page source, so nothing else has to
    // keep it alive.
    deps.pages = std::make_shared<EmptyPages>();
    deps.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
    deps.library = library.get();
    deps.history = &history;
    deps.settings = &settings;
    model = std::make_unique<SearchViewModel>(std::move(deps));
}
