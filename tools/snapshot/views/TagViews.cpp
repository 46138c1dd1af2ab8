// Views of the tag pages and the category browser: the All Tags page with letter groups, the
// add-tag popover with its suggestions, and the UCS sheet with the Chinese display. Each runs
// on a throw-away library and throw-away settings, never the user's.
#include "../SnapshotRegistry.h"

#include "DataModels/AudioAsset.h"
#include "DataModels/SidebarNavigation.h"
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/Tags/AddTagPopoverView.h"
#include "Features/Tags/AllTagsView.h"
#include "Features/Tags/TagManager.h"
#include "Features/UCS/UCSBrowserView.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Helper/Notifications.h"
#include "Services/Library/LibraryManager.h"

#include <QFrame>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace vessa;

namespace {

// Answers a search at once with a finished, empty page. The criteria and both numbers are ignored,
// so the search model can be built without a real search behind it.
struct NoPages : SearchPageSource {
    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria&, int64_t, int64_t) override {
        return QtFuture::makeReadyFuture(Result<SearchPage>(SearchPage{}));
    }
};

// The pictures need stored tags only; nothing is embedded.
struct NoEmbedder : TextEmbedder {
    // Returns an error instead of made-up vectors. What the pictures compare has to be stored in
    // the database beforehand, as TagWorld does.
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
        return std::unexpected(VessaError::modelNotInstalled());
    }
};

// Makes a vector of length 1 with the part along on one axis and the rest on another. Its dot
// product with the pure axis vector is therefore along itself: 0.6 gives the parts 0.6 and 0.8.
// The two axes must differ, or the second write replaces the first, and along must lie between -1
// and 1 for the root to exist.
QByteArray vectorBlob(int axis, float along, int other) {
    std::vector<float> v(1024, 0.0f);
    v[std::size_t(axis)] = along;
    v[std::size_t(other)] = std::sqrt(1.0f - along * along);
    // 1024 floats of 4 bytes are 4096 bytes. QByteArray copies them, so the vector may go out of
    // scope.
    return QByteArray(reinterpret_cast<const char*>(v.data()), 4096);
}

// The library, tag manager and search model behind the tag pictures. They hold pointers to members
// or callbacks that capture this, so the object must not move, and the members they use are
// declared before them in order to be destroyed after them.
struct TagWorld {
    snapshot::ToolHome dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SearchHistoryManager history{settings};
    Notifications notifications;
    NoEmbedder embedder;
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<TagManager> tags;
    std::unique_ptr<SearchViewModel> model;
    SidebarNavigationBinding navigation{SidebarNavigation::tagManagement()};
    int64_t assetId = 0;

    TagWorld() {
        auto opened = DatabaseManager::open(dir.filePath(QStringLiteral("db.sqlite")));
        if (!opened) qFatal("the snapshot library could not be made");
        database = std::move(*opened);
        // The titles cover the cases for grouping and sorting: an accented capital, a Chinese
        // title, one that starts with a digit and one with a punctuation mark. Tag 2 and Tag 10
        // change places depending on whether digits are compared as text or as numbers.
        const QStringList titles = {QStringLiteral("Ambience"), QStringLiteral("Airy"),     QStringLiteral("Bass Drop"),
                                    QStringLiteral("Bells"),    QStringLiteral("Crash"),    QStringLiteral("Éclair"),
                                    QStringLiteral("Glass Break"), QStringLiteral("Metal"), QStringLiteral("Tag 2"),
                                    QStringLiteral("Tag 10"),   QStringLiteral("Whoosh"),   QStringLiteral("鸟鸣"),
                                    QStringLiteral("12 Bells"), QStringLiteral("!Bang")};
        (void)database->dbPool().write([&](Connection& db) {
            AudioAsset asset;
            asset.fileName = QStringLiteral("glass break 01.wav");
            asset.fileHash = QStringLiteral("snapshot");
            asset.format = QStringLiteral("WAV");
            asset.dateAdded = QDateTime::currentDateTimeUtc();
            asset.isVectorized = true;
            AssetTable::insert(db, asset);
            assetId = *asset.id;
            db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", assetId);
            // The vector's rowid is the id of the chunk inserted just before, so no other insert
            // may come between the two. With along at 1 the second part is 0, which leaves the
            // file's vector purely on axis 0.
            db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), vectorBlob(0, 1.0f, 1));
            for (int i = 0; i < titles.size(); ++i) {
                const QString color = generatedTagColor(i);
                // A few tags lie near the file's sound, so the popover has suggestions.
                const float along = i == 4 ? 0.6f : i == 7 ? 0.45f : 0.05f;
                // Against the file's vector on axis 0, Crash (4) scores 0.6, Metal (7) scores 0.45
                // and the other tags 0.05. The music vector lies on axes 3 and 4 and so scores 0
                // against the file.
                db.run("INSERT INTO audioTag (title, color, sfxVector, musicVector) VALUES (?, ?, ?, ?)", titles[i], color,
                       vectorBlob(0, along, 2), vectorBlob(3, 1.0f, 4));
                // Kept before the loop, because the inserts below change the last row id.
                const int64_t tag = db.lastInsertRowId();
                // The number of files per tag runs 0, 2, 4, 1, 3 and then repeats, so the page
                // shows different counts, with zero among them.
                for (int n = 0; n < (i * 7) % 5; ++n) {
                    AudioAsset other = asset;
                    // The copy still carries the first file's id; without the reset it would not
                    // be a new row. Name and hash are built from i and n and so differ for each
                    // copy.
                    other.id.reset();
                    other.fileName = QStringLiteral("file %1 %2.wav").arg(i).arg(n);
                    other.fileHash = other.fileName;
                    AssetTable::insert(db, other);
                    db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *other.id, tag);
                }
            }
        });
        library = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); },
                                                   LibraryManagerSeams{});
        TagManagerDependencies deps;
        deps.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        deps.library = library.get();
        deps.embedder = [this]() -> TextEmbedder& { return embedder; };
        // Says yes although NoEmbedder refuses to embed, so the tag manager does not take the
        // model for missing and can work from the stored vectors.
        deps.isModelInstalled = [] { return true; };
        tags = std::make_unique<TagManager>(std::move(deps));
        SearchViewModelDependencies search;
        search.pages = std::make_shared<NoPages>();
        search.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        search.library = library.get();
        search.notifications = &notifications;
        search.history = &history;
        search.settings = &settings;
        // The model gets pointers to the library, notifications, history and settings of this
        // object, so it must not outlive them.
        model = std::make_unique<SearchViewModel>(std::move(search));
    }
};

TagWorld& world() {
    static TagWorld* instance = new TagWorld; // lives until the tool exits
    return *instance;
}

} // namespace

VESSA_SNAPSHOT_VIEW(all_tags, "all-tags") {
    auto* page = new AllTagsView(*world().model, world().navigation, nullptr, world().tags.get(), &world().settings);
    page->setFixedSize(900, 560);
    return page;
}

VESSA_SNAPSHOT_VIEW(add_tag_popover, "add-tag-popover") {
    // As the inspector shows it: the content in a popup's frame.
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    // The popover is opened for the one file that has a chunk and a vector, as the suggestions
    // need them. The close callback does nothing, since no popup is open here.
    auto* popover = new AddTagPopoverView({world().assetId}, [] {}, *world().tags, frame);
    layout->addWidget(popover);
    QTimer::singleShot(50, popover, [popover] { popover->setSearchText(QString()); });
    return frame;
}

VESSA_SNAPSHOT_VIEW(ucs_sheet, "ucs-sheet") {
    // The Chinese display is fixed when the browser is built.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* browser = new UCSBrowserView(true, [](const UCSBrowserNode&) {});
    // Set back at once, so that widgets built later in the same run do not come out in Chinese.
    // This is a fixed locale, not the one that was set before.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    browser->setSearchText(QStringLiteral("door"));
    browser->setMinimumSize(1000, 560);
    return browser;
}
