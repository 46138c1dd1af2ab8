// Views of the inspector pane on a throw-away library: one file with its trails, a batch of three
// files whose values differ, the UCS tab, and a batch with its common tags.
#include "../SnapshotRegistry.h"

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/Folder.h"
#include "Features/Inspector/InspectorModel.h"
#include "Features/Inspector/InspectorView.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace vessa;

namespace {

// A seeded database with the library and model that read it. The single instance is never deleted,
// so the lambdas that capture this stay valid for every widget.
struct InspectorWorld {
    snapshot::ToolHome dir;
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<InspectorModel> model;
    // Ids in the order of insertion: 0 and 1 are the metal hits, 2 is the door slam. The views
    // pick their files by these positions.
    std::vector<int64_t> assets;

    InspectorWorld() {
        auto opened = DatabaseManager::open(dir.filePath(QStringLiteral("db.sqlite")));
        // qFatal ends the process, so the dereference below runs only on an opened database.
        if (!opened) qFatal("the snapshot library could not be made");
        database = std::move(*opened);
        library = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); }, LibraryManagerSeams{});
        (void)database->dbPool().write([this](Connection& db) {
            const auto folder = [](std::optional<int64_t> parentId, const QString& name, FolderType type) {
                Folder f;
                f.parentId = parentId;
                f.name = name;
                f.type = type;
                return f;
            };
            Folder root = folder(std::nullopt, QStringLiteral("Library"), FolderType::local);
            // The insert sets the id on the object passed in, and the next folder needs it as its
            // parent, so the root has to go in first.
            FolderTable::insert(db, root);
            Folder impacts = folder(root.id, QStringLiteral("Impacts"), FolderType::local);
            FolderTable::insert(db, impacts);
            Folder favs = folder(std::nullopt, QStringLiteral("Favs"), FolderType::collection);
            FolderTable::insert(db, favs);
            const QStringList names = {QStringLiteral("Metal Hit 01.wav"), QStringLiteral("Metal Hit 02.wav"), QStringLiteral("Door Slam.flac")};
            for (int i = 0; i < names.size(); ++i) {
                AudioAsset a;
                a.fileName = names[i];
                a.fileHash = QStringLiteral("snapshot %1").arg(i);
                // The third file differs in format, sample rate and genre, while artist, comment
                // and the UCS fields are the same in all three, so a batch has both mixed and
                // common values. Duration and size differ in each file: 1.5, 2.5 and 3.5 seconds.
                a.format = i == 2 ? QStringLiteral("flac") : QStringLiteral("wav");
                a.duration = 1.5 + i;
                a.sampleRate = i == 2 ? 44100 : 48000;
                a.channels = 2;
                a.bitrate = 2304000;
                a.bitDepth = 24;
                a.fileSize = 864044 + i * 1000;
                a.dateAdded = QDateTime(QDate(2025, 3, 7), QTime(14, 5));
                a.artist = QStringLiteral("Vessa Field Team");
                a.genre = i == 2 ? QStringLiteral("Foley") : QStringLiteral("Impacts");
                a.comment = QStringLiteral("Close mic, steel plate struck with a hammer.");
                a.ucsCatID = QStringLiteral("METLImpt");
                a.ucsUserCategory = QStringLiteral("Plate");
                a.ucsFxName = QStringLiteral("Metal Hit");
                a.ucsCreatorID = QStringLiteral("VSA");
                a.ucsSourceID = QStringLiteral("FIELD");
                AssetTable::insert(db, a);
                assets.push_back(*a.id);
                // Every file is in Impacts, and the first is in Favs as well, so it alone has two
                // locations to show.
                db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", *impacts.id, *a.id);
                if (i == 0) db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", *favs.id, *a.id);
            }
            // Both tags are linked to all three files, which makes them common to any batch of
            // these. A tag's id exists only after its insert, so the links come second.
            for (const auto& [title, color] : {std::pair{QStringLiteral("Impact"), QStringLiteral("#D94C4C")},
                                               std::pair{QStringLiteral("Metal"), QStringLiteral("#4C7FD9")}}) {
                AudioTag tag{std::nullopt, title, color};
                TagTable::insert(db, tag);
                for (int64_t id : assets) db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", id, *tag.id);
            }
        });
        InspectorModelDependencies deps;
        deps.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        deps.library = library.get();
        model = std::make_unique<InspectorModel>(std::move(deps));
    }

    // Fills in only the id and the file name and leaves the other fields at their defaults. An id
    // that is not in the table gives a row with an empty name.
    SearchResultFile row(int64_t id) {
        SearchResultFile r;
        r.id = id;
        (void)database->dbPool().read([&](Connection& db) {
            if (auto a = AssetTable::fetchOne(db, id)) r.fileName = a->fileName;
        });
        return r;
    }
    // Selects and waits for the pane's load.
    void select(int64_t focused, QSet<int64_t> ids) {
        model->setInputs(row(focused), std::move(ids));
        QElapsedTimer waited;
        waited.start();
        // Taken after setInputs, so it is the load for this selection. The loop keeps processing
        // events, since work handed back to this thread could not arrive while it was blocked.
        // After 10 seconds it gives up and returns with whatever has loaded.
        const QFuture<void> load = model->currentLoad();
        while (!load.isFinished() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

InspectorWorld& world() {
    // Built on the first call, which comes from a factory. The registrations run during static
    // initialisation, before main, and must not open a database there.
    static InspectorWorld* instance = new InspectorWorld; // lives until the tool exits
    return *instance;
}

// The pane shows the shared model's state, so each factory selects its files first and then builds
// the view on a finished or timed-out load.
QWidget* pane() {
    auto* view = new InspectorView(*world().model);
    view->setMinimumSize(320, 860);
    return view;
}

} // namespace

VESSA_SNAPSHOT_VIEW(inspector, "inspector") {
    world().select(world().assets[0], {world().assets[0]});
    return pane();
}

VESSA_SNAPSHOT_VIEW(inspector_batch, "inspector-batch") {
    const auto& a = world().assets;
    world().select(a[0], {a[0], a[1], a[2]});
    return pane();
}

VESSA_SNAPSHOT_VIEW(inspector_ucs, "inspector-ucs") {
    world().select(world().assets[0], {world().assets[0]});
    // The tab belongs to the model, not to the view, so it can be set before the pane exists.
    world().model->setSelectedMetadataTab(MetadataTab::ucs);
    return pane();
}

VESSA_SNAPSHOT_VIEW(inspector_tags, "inspector-tags") {
    const auto& a = world().assets;
    // Focuses the second file, which is in Impacts only, where the batch view above focuses the
    // one that is also in Favs.
    world().select(a[1], {a[0], a[1], a[2]});
    return pane();
}
