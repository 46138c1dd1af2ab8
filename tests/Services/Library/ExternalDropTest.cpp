/*
 * Drops files from an outside directory onto a library folder and checks what is copied or moved,
 * what is imported and how progress is reported. A drop first transfers the audio files, then
 * imports those that arrived, and finally starts the vector run if assets are left waiting for it.
 * The fixture records a snapshot at each progress signal in `steps`, while `imported` and `events`
 * show the calls made to the importer and the vector run. Errors of single files are printed
 * rather than raised, so several tests capture standard output around the drop.
 */
#include <sys/stat.h>

#include <QTimer>

#include "tests/Services/Library/HubFixture.h"

namespace vessa::test {
namespace {

class ExternalDrop : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        target = pathOf(QStringLiteral("Library/Drums"));
        const int64_t root = addRoot(pathOf(QStringLiteral("Library")));
        QDir().mkpath(target);
        folder = addFolder(QStringLiteral("Drums"), root);
        outside = pathOf(QStringLiteral("Outside"));
        QDir().mkpath(outside);
        // The total has no connection of its own here; it is read whenever the task name or the
        // done count changes.
        const auto record = [this] {
            const auto* p = hub->progressState();
            steps.push_back({p->currentTaskName(), p->indexedFileCount(), p->totalFileCount()});
        };
        QObject::connect(hub->progressState(), &IndexingProgressState::currentTaskNameChanged, record);
        QObject::connect(hub->progressState(), &IndexingProgressState::indexedFileCountChanged, record);
    }
    QUrl file(const QString& name, const QByteArray& content = "audio") {
        // The file is closed when `f` goes out of scope, so its content is flushed before a drop
        // reads it.
        QFile f(outside + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return QUrl::fromLocalFile(outside + "/" + name);
    }
    void drop(const QList<QUrl>& urls, std::optional<int64_t> to, bool copy) {
        const QFuture<void> done = hub->processExternalDrop(urls, to, copy);
        // A failed assertion leaves only this helper; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(waitFor(done));
    }
    // The done counts shown for a step of `total` items.
    std::vector<int> progressOf(const QString& task, int total) const {
        std::vector<int> seen;
        for (const auto& s : steps)
            if (s.task == task && s.total == total && (seen.empty() || seen.back() != s.indexed)) seen.push_back(s.indexed);
        return seen;
    }
    struct Step {
        QString task;
        int indexed, total;
    };
    std::vector<Step> steps;
    QString target, outside;
    int64_t folder = 0;
};

TEST_F(ExternalDrop, AudioFilesAreCopiedImportedAndTheRestSkipped) {
    QDir().mkpath(outside + "/Kit");
    const QList<QUrl> urls = {file("kick.wav"), file("notes.txt"), file("SNARE.WAV"), QUrl::fromLocalFile(outside + "/Kit"),
                              QUrl(QStringLiteral("https://example.invalid/x.wav"))};
    // An import that stores an asset waiting for vectors, so the run is started once.
    importResult = [this](const QString& path, qint64 id) -> std::optional<qint64> {
        return addAsset(QFileInfo(path).fileName(), {id}, 0, false);
    };
    drop(urls, folder, true);
    // The upper-case extension is accepted and the name keeps its case.
    EXPECT_EQ(imported, (QStringList{target + "/kick.wav", target + "/SNARE.WAV"}));
    EXPECT_EQ(events, (std::vector<std::string>{"import kick.wav", "import SNARE.WAV", "start"}));
    EXPECT_TRUE(QFile::exists(outside + "/kick.wav")); // copied, not moved
    EXPECT_FALSE(QFile::exists(target + "/notes.txt"));
    EXPECT_FALSE(QFile::exists(target + "/Kit"));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().task, QStringLiteral("Copying files..."));
    EXPECT_EQ(steps.front().total, 5);
    // The count is the position in the dropped list, not the number of files copied. kick.wav is
    // item 1 and SNARE.WAV item 3, so 2 is never shown for the text file, nor 4 and 5 for the
    // directory and the web address.
    EXPECT_EQ(progressOf(QStringLiteral("Copying files..."), 5), (std::vector<int>{0, 1, 3}));
    // The second step has its own total: the two files that were copied, not the five dropped.
    EXPECT_EQ(progressOf(QStringLiteral("Indexing new files..."), 2), (std::vector<int>{0, 1, 2}));
    // The vector run ends the progress itself (the fake does not).
    EXPECT_TRUE(hub->isIndexing());
}

TEST_F(ExternalDrop, AnExistingNameFailsThatFileOnlyAndMovesLeaveNothingBehind) {
    QFile existing(target + "/taken.wav");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("original");
    existing.close();
    const QList<QUrl> urls = {file("taken.wav", "newcomer"), file("free.wav")};
    // The failure of a single file is reported on standard output, so capturing must begin before
    // the drop and end before the text is searched.
    testing::internal::CaptureStdout();
    drop(urls, folder, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("❌ File operation failed: taken.wav, Error: "), std::string::npos) << out;
    // The name clash comes first in the list, so this also shows that the drop goes on after an
    // error.
    EXPECT_EQ(imported, QStringList{target + "/free.wav"});
    EXPECT_FALSE(QFile::exists(outside + "/free.wav"));
    // A move that fails must keep its source, or the newcomer's content would be lost.
    EXPECT_TRUE(QFile::exists(outside + "/taken.wav"));
    QFile check(target + "/taken.wav");
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "original");
    EXPECT_EQ(steps.front().task, QStringLiteral("Moving files..."));
    // Every import failed to leave anything pending: the drop ends its own progress.
    EXPECT_FALSE(hub->isIndexing());
    EXPECT_EQ(hub->progressState()->currentTaskName(), QString());
    EXPECT_EQ(std::count(events.begin(), events.end(), "start"), 0);
}

TEST_F(ExternalDrop, AFifoAndAVanishedItemFailTheirStepWithoutBlocking) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A copy that simply opened the item would hang until the wait times out.
    ASSERT_EQ(::mkfifo(QFile::encodeName(outside + "/p.wav").constData(), 0644), 0);
    const QList<QUrl> urls = {QUrl::fromLocalFile(outside + "/p.wav"), QUrl::fromLocalFile(outside + "/vanished.wav"),
                              file("ok.wav")};
    testing::internal::CaptureStdout();
    drop(urls, folder, true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("p.wav, Error: "), std::string::npos);
    EXPECT_NE(out.find("vanished.wav, Error: "), std::string::npos);
    EXPECT_EQ(imported, QStringList{target + "/ok.wav"});
    // Items that fail still advance the count, unlike those skipped for not being audio, so the
    // step reaches its full total.
    EXPECT_EQ(progressOf(QStringLiteral("Copying files..."), 3), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(QFileInfo::exists(target + "/p.wav"));
}

TEST_F(ExternalDrop, NoTargetACollectionOrNoImporterDoNothing) {
    const QList<QUrl> urls = {file("a.wav")};
    // Without a target the drop ends before a progress step is shown.
    drop(urls, std::nullopt, false);
    EXPECT_TRUE(steps.empty());
    const int64_t collection = addFolder(QStringLiteral("Faves"), std::nullopt, FolderType::collection);
    testing::internal::CaptureStdout();
    // A collection is refused with a printed error, again before progress starts.
    drop(urls, collection, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("❌"), std::string::npos);
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(hub->isIndexing());

    auto bare = makeHub(/*withPipeline*/ false);
    testing::internal::CaptureStdout();
    // The folder is valid this time, so the absent pipeline alone stops the drop. Asking for a
    // move makes the check stronger: the source must still be there afterwards.
    ASSERT_TRUE(waitFor(bare->processExternalDrop(urls, folder, false)));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("⚠️"), std::string::npos);
    EXPECT_TRUE(QFile::exists(outside + "/a.wav"));
    EXPECT_FALSE(QFile::exists(target + "/a.wav"));
    EXPECT_TRUE(events.empty());
}

TEST_F(ExternalDrop, ARemovalInProgressKeepsTheVectorRunFromStarting) {
    importResult = [this](const QString& path, qint64 id) -> std::optional<qint64> {
        return addAsset(QFileInfo(path).fileName(), {id}, 0, false);
    };
    // The import still takes place and leaves an asset waiting, but no run is started that could
    // end the progress later, so the drop has to end it itself.
    hub->suppressPendingVectorAutoStart = true;
    drop({file("a.wav")}, folder, true);
    EXPECT_EQ(events, std::vector<std::string>{"import a.wav"});
    EXPECT_FALSE(hub->isIndexing());
}

TEST_F(ExternalDrop, TheGuiThreadKeepsTurningDuringALargeCopy) {
    const QByteArray chunk(1 << 20, 'z');
    QFile big(outside + "/big.wav");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 200 chunks of 1 MiB make a file of 209,715,200 bytes, large enough for the copy to take a
    // noticeable time.
    for (int i = 0; i < 200; ++i) big.write(chunk);
    big.close();
    int ticks = 0;
    QTimer timer;
    // The timer fires only while this thread handles events, so the ticks show that the event loop
    // kept running during the drop.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    const QFuture<void> done = hub->processExternalDrop({QUrl::fromLocalFile(outside + "/big.wav")}, folder, true);
    // The longer limit of two minutes leaves room for slow disks.
    ASSERT_TRUE(waitFor(done, 120000));
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(QFileInfo(target + "/big.wav").size(), qint64(200) << 20);
    EXPECT_EQ(imported, QStringList{target + "/big.wav"});
}

} // namespace
} // namespace vessa::test
