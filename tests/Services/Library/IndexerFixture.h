// A vector indexer on a throw-away library: a real hub (its pipeline wired to this indexer and
// its bookmarks resolved through a switch that can "unmount" a root), the real loader and
// log-mel front end, the fake audio encoder, a fixed prompt embedder for the classifier, and
// helpers that make roots, waiting assets and small generated sound files.
#pragma once

#include "FakeAudioEmbedder.h"

#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "DataModels/FolderBookmarks.h"
#include "Extensions/Bookmark.h"
#include "Services/Helper/Notifications.h"
#include "Services/Library/AudioIndexer.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Preprocess/GlapAudioProcessor.h"
#include "HubFixture.h"
#include "tests/Services/Preprocess/AudioFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace vessa::test {

inline std::filesystem::path melFilterFile() {
    const char* env = std::getenv("VESSA_RESOURCES");
    return (env ? std::filesystem::path(env) : std::filesystem::path("resources")) / "Models" / "glap_mel_filters.json";
}

// Deterministic white noise at the given level, silent between silentFrom and silentTo seconds.
inline Generator noise(int rate, float level = 0.25f, double silentFrom = -1, double silentTo = -1) {
    return [=](std::size_t i, int) {
        const double t = double(i) / rate;
        if (t >= silentFrom && t < silentTo) return 0.0f;
        std::uint32_t x = std::uint32_t(i) * 2654435761u + 12345u;
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return float(double(x) / 4294967295.0 - 0.5) * 2.0f * level;
    };
}

// One fixed unit row per prompt, so the classifier can prepare without the model.
class PromptEmbedder : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>& texts, bool, std::optional<AudioIntent>) override {
        ++calls;
        Embeddings out(texts.size(), Embeddings::kDimension);
        for (std::size_t r = 0; r < texts.size(); ++r) out.row(r)[r % Embeddings::kDimension] = 1.0f;
        return out;
    }
    std::atomic<int> calls{0};
};

// A unit vector along axis k.
inline std::vector<float> axis(std::size_t k) {
    std::vector<float> v(Embeddings::kDimension, 0.0f);
    v[k] = 1.0f;
    return v;
}

class IndexerFixture : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        ASSERT_TRUE(manager);
        preprocessor = std::make_unique<GlapAudioProcessor>(melFilterFile());
        LibraryManagerSeams seams;
        seams.resolveBookmark = [this](const QByteArray& bookmark) -> std::optional<QString> {
            std::optional<QString> path = resolveRegularURL(bookmark);
            std::lock_guard lock(mutex);
            if (path && unmounted.contains(*path)) return std::nullopt; // as if its volume were gone
            return path;
        };
        seams.alert = [](const QString&, const QString&) {};
        seams.checkpointPath = pathOf(QStringLiteral("checkpoint.json"));
        hub = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return manager->dbPool(); }, std::move(seams));
        AudioIndexerServices services;
        services.hub = hub.get();
        services.textEmbedder = &prompts;
        services.storedBatchSize = [this] { return std::optional<qint64>(storedBatchSize.load()); };
        indexer = std::make_unique<AudioIndexer>(encoder, gate, &manager->dbPool(), preprocessor.get(), &notifications,
                                                 std::move(services));
        hub->pipeline().stopCurrentIndexingRun = [this] {
            ++stops;
            return indexer->stopCurrentRun();
        };
        hub->pipeline().startPendingVectorRun = [this] {
            ++starts;
            return indexer->startInBackground();
        };
    }

    void TearDown() override {
        settle();
        indexer.reset();
        settle();
    }

    // Delivers what the run queued for the GUI thread.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    static bool waitUntil(const std::function<bool()>& condition, int milliseconds = 60000) {
        return QTest::qWaitFor(condition, milliseconds);
    }

    // A local root on the directory `name` of the temporary folder; its id.
    int64_t addRoot(const QString& name) { return HubTest::addRoot(pathOf(name)); }
    // A waiting asset linked into the folders.
    int64_t addWaitingAsset(const QString& fileName, const std::vector<int64_t>& folders, double duration = 4) {
        return write([&](Connection& db) {
            AudioAsset a = minimalAsset(fileName);
            a.duration = duration;
            a.isVectorized = false;
            AssetTable::insert(db, a);
            for (int64_t folder : folders)
                db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", folder, *a.id);
            return *a.id;
        });
    }
    // A 16 kHz mono noise file in the directory `folder` of the temporary folder.
    void writeNoise(const QString& folder, const QString& fileName, double seconds, float level = 0.25f) {
        ASSERT_TRUE(writeSound(pathOf(folder + u'/' + fileName), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                               std::size_t(seconds * 16000), noise(16000, level)));
    }
    // A waiting asset in the root `folder` (id `rootId`) with its noise file.
    int64_t addFile(const QString& folder, int64_t rootId, const QString& fileName, double seconds = 4,
                    float level = 0.25f) {
        writeNoise(folder, fileName, seconds, level);
        return addWaitingAsset(fileName, {rootId}, seconds);
    }

    int64_t waiting() { return count("SELECT COUNT(*) FROM audioAsset WHERE isVectorized = 0"); }
    bool isVectorized(int64_t id) {
        return read([&](Connection& db) { return db.scalarInt("SELECT isVectorized FROM audioAsset WHERE id = ?", id); }) ==
               std::optional<int64_t>(1);
    }
    int64_t chunksOf(int64_t id) {
        return read([&](Connection& db) {
            return db.scalarInt("SELECT COUNT(*) FROM audioChunk WHERE audioAssetId = ?", id).value_or(-1);
        });
    }
    void setUnmounted(const QString& folder, bool gone) {
        std::lock_guard lock(mutex);
        const QString path = QFileInfo(pathOf(folder)).absoluteFilePath();
        if (gone) unmounted.insert(path);
        else unmounted.remove(path);
    }
    IndexingProgressState& progress() { return *hub->progressState(); }

    std::unique_ptr<GlapAudioProcessor> preprocessor;
    FakeAudioEmbedder encoder;
    PromptEmbedder prompts;
    IndexingRunGate gate;
    Notifications notifications;
    std::atomic<qint64> storedBatchSize{0};
    std::mutex mutex;
    QSet<QString> unmounted;
    std::atomic<int> stops{0};
    std::atomic<int> starts{0};
    // Goes before the hub (a member of the base): its threads and queued work refer to it.
    std::unique_ptr<AudioIndexer> indexer;
};

} // namespace vessa::test
