// The inspector's model on the sidebar's test library: a real migrated database, real files in a
// temporary root for renames, a recording alert presenter behind the shared alert seam, and a
// read seam through which a test delays or fails the pane's reads.
#pragma once

#include "Features/Inspector/InspectorModel.h"
#include "Services/Helper/SystemAlert.h"
#include "tests/support/SidebarLibraryFixture.h"

#include <QFile>
#include <QSemaphore>

#include <atomic>
#include <functional>
#include <mutex>

namespace vessa::test {

// Stands in for the real presenter and keeps each presented request in order, so a test can read
// titles, messages and the number of alerts afterwards.
struct RecordingAlerts : AlertPresenter {
    void present(const AlertRequest& request) override {
        // The request is stored before the callback runs, so a callback that changes the model's
        // inputs already finds this alert in the list.
        alerts.push_back(request);
        if (onAlert) onAlert(request);
    }
    // Answers 0 without recording anything, so a confirmation leaves no trace in `alerts`.
    int confirm(const ConfirmationRequest&) override { return 0; }
    std::vector<AlertRequest> alerts;
    std::function<void(const AlertRequest&)> onAlert;
};

class InspectorTest : public SidebarLibraryTest {
protected:
    void SetUp() override {
        SidebarLibraryTest::SetUp();
        presenter = std::make_shared<RecordingAlerts>();
        // The presenter is installed before the model is built, so an alert raised from the
        // model's first load onwards is recorded.
        setAlertPresenter(presenter);
        model = makeModel();
    }
    void TearDown() override {
        // The model goes first: its dependencies hold a raw pointer to the hub and a lambda that
        // reaches through `this` to the manager, so both must outlive it.
        model.reset();
        setAlertPresenter(nullptr);
        SidebarLibraryTest::TearDown();
    }

    std::unique_ptr<InspectorModel> makeModel() {
        InspectorModelDependencies deps;
        deps.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
        deps.library = hub.get();
        // Called by the model ahead of a read. The hook is copied under the lock and run after the
        // lock is released, so a hook that blocks for a long time does not stop `setReadHook`.
        deps.beforeRead = [this] {
            std::function<void()> hook;
            {
                std::lock_guard lock(hookMutex);
                hook = readHook;
            }
            // Counted before the hook runs, so a read that the hook makes fail is still counted.
            ++reads;
            if (hook) hook();
        };
        return std::make_unique<InspectorModel>(std::move(deps));
    }
    void setReadHook(std::function<void()> hook) {
        std::lock_guard lock(hookMutex);
        readHook = std::move(hook);
    }

    // Waits up to 60 seconds while events keep running, then handles events once more for work
    // queued as the future finished. A timeout fails the test but returns from this function only;
    // the caller carries on.
    template <typename T>
    static void await(const QFuture<T>& future) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
        QCoreApplication::processEvents();
    }
    void awaitLoad() { await(model->currentLoad()); }

    // The result row the main view would hand in for an asset.
    SearchResultFile rowOf(int64_t id) {
        const auto record = read([&](Connection& db) { return AssetTable::fetchOne(db, id); });
        SearchResultFile row;
        row.id = id;
        // An id without a record still gives a row, with its id set and the file name left at its
        // default. The URL is set only for assets made by `addFileAsset`.
        if (record) row.fileName = record->fileName;
        if (const auto path = filePaths.find(id); path != filePaths.end()) row.absoluteURL = QUrl::fromLocalFile(path->second);
        return row;
    }
    void select(std::optional<int64_t> focused, std::initializer_list<int64_t> ids) {
        // `currentLoad` must be asked for after `setInputs`, since new inputs can start a new
        // load.
        model->setInputs(focused ? std::optional(rowOf(*focused)) : std::nullopt, QSet<int64_t>(ids));
        awaitLoad();
    }

    // An asset for a real file `name` with `bytes` in the root folder `root`.
    int64_t addFileAsset(int64_t root, const QString& rootPath, const QString& name, const QByteArray& bytes = "RIFF-data") {
        QFile file(rootPath + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const int64_t id = addAsset(name);
        link(root, id);
        write([&](Connection& db) {
            auto a = AssetTable::fetchOne(db, id);
            LibraryManager::syncFTS(*a, {}, db);
        });
        filePaths[id] = rootPath + u'/' + name;
        return id;
    }
    int64_t addTag(const QString& title) {
        return write([&](Connection& db) {
            AudioTag tag{std::nullopt, title, QStringLiteral("#336699")};
            TagTable::insert(db, tag);
            return *tag.id;
        });
    }
    void attach(int64_t asset, int64_t tag) {
        write([&](Connection& db) { db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", asset, tag); });
    }
    AudioAsset stored(int64_t id) {
        return read([&](Connection& db) { return AssetTable::fetchOne(db, id); }).value_or(AudioAsset{});
    }
    QString ftsText(const char* sql, int64_t id) {
        return read([&](Connection& db) {
            auto values = db.column(sql, id);
            return values.empty() ? QStringLiteral("<none>") : values.front();
        });
    }

    std::shared_ptr<RecordingAlerts> presenter;
    std::unique_ptr<InspectorModel> model;
    // Guards `readHook`, which a test sets on its own thread while the model may be calling it
    // from another. `reads` is atomic for the same reason.
    std::mutex hookMutex;
    std::function<void()> readHook;
    std::atomic<int> reads{0};
    std::map<int64_t, QString> filePaths;
};

} // namespace vessa::test
