// The main window's content on a seeded library in a private home: a root folder of short
// generated tones (kicks, rain, a drone), one collection, tags, and the first row selected so the
// inspector and the preview show; pictured once all of that has loaded, so runs agree.
#include "../SnapshotRegistry.h"

#include "App/ContentView.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/Folder.h"
#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Features/FileList/RowSelection.h"
#include "Features/Inspector/InspectorView.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Waveform/PaneSettingsKeys.h"
#include "Features/Waveform/WaveformView.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace vessa;

namespace {

// A mono 16-bit WAV of a decaying tone.
void writeTone(const QString& path, double hz, double seconds, double decay) {
    const int rate = 44100;
    const int frames = int(rate * seconds);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = quint32(frames * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double v = std::sin(2 * M_PI * hz * t) * std::exp(-decay * t) * 0.8;
        out << qint16(std::lround(v * 32767));
    }
}

struct MainWorld {
    snapshot::ToolHome home;
    MainWorld() {
        const QByteArray root = home.path().toUtf8();
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        qputenv("XDG_CACHE_HOME", root + "/cache");
        // A playing preview moves its playhead from one moment to the next: the picture shows it
        // loaded and still.
        (void)Settings::shared().set(SettingsKeys::waveformAutoplayOnSelection, false);
        const QString sounds = home.filePath(QStringLiteral("Field Recordings"));
        QDir().mkpath(sounds);
        struct Sound {
            const char* name;
            double hz, seconds, decay;
            AssetType type;
        };
        const Sound list[] = {
            {"Kick_Deep_01.wav", 55, 0.8, 6, AssetType::sfx},     {"Kick_Punchy_02.wav", 70, 0.6, 9, AssetType::sfx},
            {"Rain_On_Roof.wav", 900, 2.0, 0.3, AssetType::sfx},  {"Thunder_Far.wav", 40, 2.5, 1, AssetType::sfx},
            {"Drone_Low_C.wav", 65.4, 3.0, 0.1, AssetType::music}, {"Snare_Tight.wav", 220, 0.4, 12, AssetType::sfx},
            {"Door_Creak.wav", 310, 1.2, 2, AssetType::sfx},      {"Pad_Warm_A.wav", 220, 3.0, 0.2, AssetType::music},
        };
        auto& pool = DatabaseManager::shared().dbPool();
        const auto bookmark = makeBookmark(sounds);
        (void)pool.write([&](Connection& db) {
            Folder folder;
            folder.name = QStringLiteral("Field Recordings");
            folder.bookmarkData = bookmark ? std::optional(*bookmark) : std::nullopt;
            FolderTable::insert(db, folder);
            Folder collection;
            collection.name = QStringLiteral("Trailer Hits");
            collection.type = FolderType::collection;
            FolderTable::insert(db, collection);
            AudioTag heavy{std::nullopt, QStringLiteral("Heavy"), QStringLiteral("#D94C4C")};
            AudioTag outdoor{std::nullopt, QStringLiteral("Outdoor"), QStringLiteral("#4C75D9")};
            TagTable::insert(db, heavy);
            TagTable::insert(db, outdoor);
            int n = 0;
            for (const Sound& s : list) {
                const QString path = sounds + u'/' + QString::fromUtf8(s.name);
                writeTone(path, s.hz, s.seconds, s.decay);
                AudioAsset asset;
                asset.fileName = QString::fromUtf8(s.name);
                asset.fileHash = QStringLiteral("main-snapshot-%1").arg(n);
                asset.format = QStringLiteral("WAV");
                asset.duration = s.seconds;
                asset.sampleRate = 44100;
                asset.channels = 1;
                asset.bitDepth = 16;
                asset.fileSize = QFileInfo(path).size();
                asset.assetType = s.type;
                asset.isVectorized = true;
                // From the start of the day, not the moment: runs on one day add the same dates,
                // all of them recent.
                asset.dateAdded = QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC().addSecs(-60 * n);
                AssetTable::insert(db, asset);
                db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", *folder.id, *asset.id);
                if (n < 2) db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *asset.id, *heavy.id);
                if (n == 2 || n == 3)
                    db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *asset.id, *outdoor.id);
                LibraryManager::syncFTS(asset, {}, db);
                ++n;
            }
        });
    }
};

} // namespace

VESSA_SNAPSHOT_VIEW(main_content, "main") {
    static MainWorld* world = new MainWorld(); // lives as long as the tool
    (void)world;
    auto* view = new ContentView();
    view->setProperty("vessaSnapshotUnpadded", true);
    view->resize(1200, 800);
    view->setMinimumSize(1200, 800);
    // Focus the first row once the first page is in, which may already be the case: the view can
    // take a page that arrived while it was being built.
    auto* search = &view->searchViewModel();
    const auto focusFirst = [view, search] {
        if (!view->selection().ids().isEmpty() || search->results().empty()) return;
        const int64_t first = search->results().front().id;
        view->selection().setIds({first}, first);
    };
    QObject::connect(search, &SearchViewModel::resultsChanged, view, focusFirst);
    focusFirst();
    // Pictured once the row is focused and everything it shows has loaded: the sidebar's tree and
    // counts, the list, the inspector's record, tags and locations, and the preview's audio.
    snapshot::readyWhen() = [view, search] {
        const FolderViewModel& folders = FolderViewModel::shared();
        if (folders.reloadReadCount() == 0 || folders.isReloading() || folders.flatLocalFolders().empty()) return false;
        if (search->isSearching() || search->results().empty() || view->selection().ids().isEmpty()) return false;
        if (!view->isInspectorVisible() || !view->isPreviewVisible()) return false;
        const InspectorModel& inspector = view->inspector()->model();
        if (!inspector.currentLoad().isFinished() || !inspector.dbRecord()) return false;
        return !view->preview()->isLoading();
    };
    return view;
}
