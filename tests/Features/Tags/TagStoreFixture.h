// The tag store on the sidebar's throw-away library: a deterministic text embedder behind the
// store's seam (every prompt gets its own unit vector, or a scripted answer), a recording alert
// presenter, and helpers that write tags, links and chunk vectors directly.
#pragma once

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "Features/Tags/TagManager.h"
#include "Services/Library/LibraryOps.h"
#include "Services/Glap/TextEmbedder.h"
#include "tests/Features/SearchBar/SearchModelFixture.h"
#include "tests/support/SidebarLibraryFixture.h"

namespace vessa::test {

using Vector = std::vector<float>;

// A vector of the model's space from (index, value) pairs.
inline Vector vec(std::initializer_list<std::pair<int, float>> components) {
    Vector v(Embeddings::kDimension, 0.0f);
    for (auto [index, value] : components) v[std::size_t(index)] = value;
    return v;
}
inline Vector unitVector(int index) { return vec({{index, 1.0f}}); }

inline QByteArray blobOf(const Vector& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * sizeof(float)));
}

// Prompts become unit vectors on an axis of their own, in order of first use (thread-safe:
// the store embeds on a worker). `failWith` makes every call from the given one on fail;
// `beforeAnswer` can hold a call back.
class DeterministicEmbedder : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>& texts, bool optimize,
                                         std::optional<AudioIntent> intent) override {
        if (beforeAnswer) beforeAnswer(); // set before the store runs; outside the lock
        std::lock_guard lock(mutex);
        EXPECT_FALSE(optimize);
        EXPECT_FALSE(intent.has_value());
        const int call = calls++;
        prompts.insert(prompts.end(), texts.begin(), texts.end());
        if (failWith && call >= failFromCall) return std::unexpected(*failWith);
        Embeddings out(texts.size(), Embeddings::kDimension);
        for (std::size_t r = 0; r < texts.size(); ++r) {
            auto [it, added] = axes.emplace(texts[r], int(axes.size()) % int(Embeddings::kDimension));
            out.row(r)[it->second] = 1.0f;
        }
        return out;
    }
    Vector vectorOf(const QString& prompt) {
        std::lock_guard lock(mutex);
        const auto it = axes.find(prompt.toStdString());
        return it == axes.end() ? Vector{} : unitVector(it->second);
    }

    std::mutex mutex;
    int calls = 0;
    std::vector<std::string> prompts;
    std::map<std::string, int> axes;
    std::optional<VessaError> failWith;
    int failFromCall = 0;
    // Runs on the worker before each answer: a test holds an embedding back here.
    std::function<void()> beforeAnswer;
};

class TagStoreTest : public SidebarLibraryTest {
protected:
    void SetUp() override {
        SidebarLibraryTest::SetUp();
        presenter = std::make_shared<RecordingPresenter>();
        setAlertPresenter(presenter);
    }
    void TearDown() override {
        searchModel.reset();
        tags.reset();
        setAlertPresenter(nullptr);
    }

    // The store on this library with both lists fetched once when this returns.
    TagManager& makeStore(std::function<void()> betweenScoringAndFinalRead = {}) {
        TagManagerDependencies deps;
        deps.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
        deps.library = hub.get();
        deps.embedder = [this]() -> TextEmbedder& { return *embedder; };
        deps.isModelInstalled = [this] { return modelInstalled; };
        deps.betweenScoringAndFinalRead = std::move(betweenScoringAndFinalRead);
        deps.afterListRead = [this] {
            std::function<void()> hook;
            {
                std::lock_guard lock(listReadMutex);
                hook = listReadHook;
            }
            if (hook) hook();
        };
        deps.fetchOnStart = false; // a late start-up read would race the test's own edits
        tags = std::make_unique<TagManager>(std::move(deps));
        await(tags->refreshAll());
        return *tags;
    }

    template <typename T>
    static void await(const QFuture<T>& future) {
        ASSERT_TRUE(waitFor(future));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    template <typename T>
    static T resultOf(const QFuture<T>& future) {
        EXPECT_TRUE(waitFor(future));
        QCoreApplication::processEvents();
        return future.result();
    }

    // A tag row written directly; vectors as given (absent: NULL).
    int64_t addTag(const QString& title, const QString& color = QStringLiteral("#112233"),
                   std::optional<QByteArray> sfx = std::nullopt, std::optional<QByteArray> music = std::nullopt) {
        return write([&](Connection& db) {
            db.run("INSERT INTO audioTag (title, color, sfxVector, musicVector) VALUES (?, ?, ?, ?)", title, color, sfx,
                   music);
            return db.lastInsertRowId();
        });
    }
    // Links and rewrites the asset's full-text rows, as the popover does.
    void tagAsset(int64_t asset, int64_t tag) {
        write([&](Connection& db) {
            db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", asset, tag);
            LibraryManager::syncFTS(*AssetTable::fetchOne(db, asset), LibraryOps::tagTitles(db, asset), db);
        });
    }
    // An asset with one stored chunk vector per entry.
    int64_t addVectorAsset(const QString& fileName, const std::vector<Vector>& chunks, bool vectorized = true) {
        return write([&](Connection& db) {
            AudioAsset a = minimalAsset(fileName);
            a.isVectorized = vectorized;
            AssetTable::insert(db, a);
            for (const Vector& chunk : chunks) {
                db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, '[[0,10]]')", *a.id);
                db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), blobOf(chunk));
            }
            LibraryManager::syncFTS(a, {}, db);
            return *a.id;
        });
    }
    // Rows of fts_audioAsset whose tag column matches the phrase.
    int64_t tagColumnMatches(const QString& phrase) {
        return read([&](Connection& db) {
            return db.scalarInt("SELECT COUNT(*) FROM fts_audioAsset WHERE fts_audioAsset MATCH ?",
                                QStringLiteral("tags : \"%1\"").arg(phrase))
                .value_or(-1);
        });
    }
    std::optional<QByteArray> storedVector(int64_t tag, const char* column) {
        return read([&](Connection& db) {
            auto statement = db.cached(std::string("SELECT ") + column + " FROM audioTag WHERE id = ?");
            statement->bindAll(tag);
            std::optional<QByteArray> value;
            if (statement->step() && !statement->row().isNullAt(0)) value = statement->row().blobAt(0);
            return value;
        });
    }
    QStringList titles() const {
        QStringList out;
        for (const AudioTag& tag : tags->allTags()) out << tag.title;
        return out;
    }
    QStringList alertTitles() const {
        QStringList out;
        for (const AlertRequest& a : presenter->alerts) out << a.title;
        return out;
    }

    // A search model on this library with scripted pages and a clock that never fires, for the
    // pages that write its criteria.
    SearchViewModel& makeSearchModel() {
        settings = std::make_unique<Settings>(pathOf(QStringLiteral("settings.json")));
        history = std::make_unique<SearchHistoryManager>(*settings);
        SearchViewModelDependencies deps;
        deps.pages = std::make_shared<FakePageSource>();
        deps.timer = std::make_unique<ManualTimer>(std::make_shared<ManualTimer::State>());
        deps.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
        deps.library = hub.get();
        deps.notifications = &notifications;
        deps.history = history.get();
        deps.settings = settings.get();
        searchModel = std::make_unique<SearchViewModel>(std::move(deps));
        return *searchModel;
    }

    // Runs on the reader after each list read of the store (set and cleared by a test).
    void setListReadHook(std::function<void()> hook) {
        std::lock_guard lock(listReadMutex);
        listReadHook = std::move(hook);
    }

    std::shared_ptr<RecordingPresenter> presenter;
    std::mutex listReadMutex;
    std::function<void()> listReadHook;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SearchHistoryManager> history;
    Notifications notifications;
    std::unique_ptr<SearchViewModel> searchModel;
    std::shared_ptr<DeterministicEmbedder> embedder = std::make_shared<DeterministicEmbedder>();
    bool modelInstalled = true;
    std::unique_ptr<TagManager> tags;
};

} // namespace vessa::test
