// The pane's work against a real library: similar-audio search on small generated weights into a
// real search model, and bounces into real folders and collections of the panes' test library.
#include "tests/Features/Waveform/PaneHarness.h"
#include "tests/support/SidebarLibraryFixture.h"

#include "Extensions/FileOps.h"
#include "Features/SearchBar/SearchHeaderView.h"
#include "Features/SearchBar/UniversalMenuView.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/Waveform/SliceNameDialog.h"
#include "Services/Glap/AudioEmbedder.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Helper/GlobalShortcuts.h"
#include "Services/Preprocess/AppModelFiles.h"
#include "Services/Preprocess/AudioLoader.h"
#include "tools/GlapTestWeights.h"
#include "tests/Features/SearchBar/ShownPills.h"

#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <sndfile.h>

#include <cerrno>

namespace vessa::test {

namespace {

// Never searches: the tests look at the criteria writes.
struct NoPages : SearchPageSource {
    // The future is already finished and holds an empty page, so a caller never waits on it.
    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria&, int64_t, int64_t) override {
        return QtFuture::makeReadyFuture(Result<SearchPage>(SearchPage{}));
    }
};
// The callback is dropped, so work the model puts behind its debounce does not run in these tests.
struct NoTimer : DebounceTimer {
    void start(int, std::function<void()>) override {}
    void stop() override {}
};

// The tiny stand-in audio tower, counting the windows it is given.
struct CountingEmbedder : AudioEmbedder {
    explicit CountingEmbedder(std::shared_ptr<GlapModel> model) : model(std::move(model)) {}
    bool isInstalled() const override { return true; }
    Result<Embeddings> computeAudioEmbeds(const MelBatch& batch) override {
        // Noted before the model runs, so a call that then fails is still counted. Each entry is
        // the number of windows in one batch: {11} means one call with eleven windows, not eleven
        // calls.
        windows.push_back(batch.batch);
        return model->computeAudioEmbeds(batch);
    }
    void releaseAudioModel() override {}
    std::shared_ptr<GlapModel> model;
    std::vector<int> windows;
};

// The same samples come out on every run because the generator starts from a fixed seed. Left is
// noise and right is a rising tone. The frame count is truncated, not rounded.
RawAudioBufferData noiseBuffer(double seconds, double rate = 16000) {
    const auto frames = std::size_t(seconds * rate);
    std::vector<float> a(frames), b(frames);
    std::uint32_t x = 12345;
    for (std::size_t n = 0; n < frames; ++n) {
        // Unsigned arithmetic wraps at 32 bits, which is what the generator relies on.
        x = x * 1664525u + 1013904223u;
        // The shift drops the low bits, the least random ones in a generator of this kind, and
        // keeps the value positive when cast to int. The remainder minus 1000 runs from -1000 to
        // 999, so samples stay within about ±0.67.
        a[n] = float(int(x >> 8) % 2000 - 1000) / 1500.0f;
        // The phase step grows from 0.05 to about 0.15 radians per sample over the buffer. At
        // 48000 that is a sweep from roughly 380 Hz to 1150 Hz.
        b[n] = float(0.5 * std::sin(double(n) * 0.05 * (1 + double(n) / double(frames))));
    }
    return {PcmBuffer({std::move(a), std::move(b)}, rate), rate, double(frames) / rate, 16, false};
}

} // namespace

// Joins the real library of the base fixture to a pane harness and a search model. It does not
// build the pane; each derived fixture does so with the services it needs.
class PaneLibraryTest : public SidebarLibraryTest {
protected:
    void SetUp() override {
        // Comes first because `hub` and `manager`, used below, belong to the base fixture.
        SidebarLibraryTest::SetUp();
        history = std::make_unique<SearchHistoryManager>(h.settings);
        SearchViewModelDependencies deps;
        deps.pages = std::make_shared<NoPages>();
        deps.timer = std::make_unique<NoTimer>();
        // A getter, so the pool is fetched from the manager at the time of use.
        deps.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
        deps.library = hub.get();
        deps.history = history.get();
        deps.settings = &h.settings;
        model = std::make_unique<SearchViewModel>(std::move(deps));
    }
    void TearDown() override {
        // The order follows who points at whom: the pane may hold the model, and the model holds
        // the hub and the connection pool. Each user goes before what it uses, and the library is
        // torn down last.
        h.window.reset();
        model.reset();
        SidebarLibraryTest::TearDown();
    }

    // Declared before `history`, which is built on its settings, so it is destroyed after it.
    PaneHarness h;
    std::unique_ptr<SearchHistoryManager> history;
    std::unique_ptr<SearchViewModel> model;
};

// ---- similar audio ----

// The stand-in audio tower, drawn once per process and copied into each test's folder: drawing
// its random weights cost more than most of these tests, and the same seed gives the same file.
const std::filesystem::path& standInAudioWeights() {
    // Static and declared before `file`, so the folder exists when the weights are written and
    // stays until the process ends.
    static QTemporaryDir dir;
    static const std::filesystem::path file = [] {
        const std::filesystem::path path = dir.filePath(QStringLiteral("glap_audio.safetensors")).toStdString();
        glap::StandInOptions options;
        options.tower = glap::StandInTower::audio;
        options.audio = glap::AudioModelConfig::tiny();
        options.seed = 5;
        // A failed write gives an empty path, which is remembered like a good one. The fixture's
        // SetUp turns it into a failure of each test that needs the weights.
        return glap::writeStandInWeights(options, path) ? path : std::filesystem::path();
    }();
    return file;
}

class SimilarAudio : public PaneLibraryTest {
protected:
    void SetUp() override {
        PaneLibraryTest::SetUp();
        weights = pathOf(QStringLiteral("glap_audio.safetensors")).toStdString();
        ASSERT_FALSE(standInAudioWeights().empty());
        std::filesystem::copy_file(standInAudioWeights(), weights, std::filesystem::copy_options::overwrite_existing);
        const std::filesystem::path file = weights;
        // The resolver knows the audio weights only. Any other file the model asks for counts as
        // absent.
        auto glapModel = std::make_shared<GlapModel>(
            [file](std::string_view name) -> std::optional<std::filesystem::path> {
                if (name == GlapModel::audioWeightsFileName) return file;
                return std::nullopt;
            },
            glap::AudioModelConfig::tiny(), glap::TextModelConfig::tiny());
        embedder = std::make_shared<CountingEmbedder>(glapModel);
        WaveformViewServices extra;
        extra.embedder = embedder;
        h.build(model.get(), extra);
        // Stores the whole criteria at each change signal, so a test can see the order of the
        // writes and not just the final state. Changes made by the test itself are recorded too
        // and have to be cleared.
        QObject::connect(model.get(), &SearchViewModel::criteriaChanged, [this] { writes.push_back(model->criteria()); });
    }
    // True means that the search came to its end, which includes a range with nothing to search
    // and a search that ended in an alert. What it did has to be read from `writes`,
    // `embedder->windows` and the alerts.
    bool search(RangeMath::TimeRange range) {
        return waitFor(h.pane->searchSimilarAudio(range));
    }

    std::string weights;
    std::shared_ptr<CountingEmbedder> embedder;
    std::vector<SearchCriteria> writes;
};

TEST_F(SimilarAudio, ATwoSecondRangeBecomesOneQueryVectorInSixOrderedWrites) {
    h.buffers[QStringLiteral("Door Slam")] = noiseBuffer(8, 48000);
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 8)));
    // Text, sort order and direction are set to values the search has to change, so that each of
    // those writes shows up as a difference.
    model->updateCriteria([](SearchCriteria& c) {
        c.text = QStringLiteral("dog");
        c.sortOption = SortOption::dateAdded;
        c.isAscending = true;
    });
    // Taken after the setup above, so it is the trigger that must survive until the last write.
    // Clearing `writes` then drops the entry made by the setup.
    const QUuid trigger = model->criteria().searchTrigger;
    writes.clear();
    ASSERT_TRUE(search({1.0, 3.0}));
    EXPECT_EQ(embedder->windows, std::vector<int>{1});
    ASSERT_EQ(writes.size(), 6u);
    // Each write changes one field, in this order.
    EXPECT_EQ(writes[0].text, "");
    // Each snapshot is also checked for the field that the next write sets. That shows the two
    // arrived separately: vectors are absent in the first and the source is absent in the second.
    EXPECT_FALSE(writes[0].queryVectors);
    ASSERT_TRUE(writes[1].queryVectors);
    EXPECT_FALSE(writes[1].similarAudioSource);
    ASSERT_TRUE(writes[2].similarAudioSource);
    EXPECT_EQ(writes[2].sortOption, SortOption::dateAdded);
    EXPECT_EQ(writes[3].sortOption, SortOption::bestMatch);
    EXPECT_TRUE(writes[3].isAscending);
    EXPECT_FALSE(writes[4].isAscending);
    EXPECT_EQ(writes[4].searchTrigger, trigger);
    // The trigger changes last, when all the other fields already hold their new values.
    EXPECT_NE(writes[5].searchTrigger, trigger);

    const SearchCriteria& c = model->criteria();
    ASSERT_EQ(c.queryVectors->size(), 1u);
    // The size is in bytes: 1024 floats of 4 bytes each.
    EXPECT_EQ(c.queryVectors->front().size(), 4096);
    EXPECT_EQ(*c.similarAudioSource, (SimilarAudioSource{QStringLiteral("Door Slam"), 1.0, 3.0}));
    // The vector is the cluster's unit centre.
    std::vector<float> v(1024);
    // Copied out because the query vector is kept as raw bytes.
    std::memcpy(v.data(), c.queryVectors->front().constData(), 4096);
    // This is the sum of squares. No root is needed, since a vector of length 1 also has a squared
    // length of 1.
    double norm = 0;
    for (float f : v) norm += double(f) * f;
    EXPECT_NEAR(norm, 1.0, 1e-3);
}

TEST_F(SimilarAudio, TheRegionMenusSearchShowsItsPillOnTheBarAndBackspaceClearsIt) {
    // The bar on the same model, already on screen with nothing in it.
    GlobalShortcuts shortcuts(h.settings);
    SearchHeaderSources sources;
    sources.history = history.get();
    sources.library = hub.get();
    sources.settings = &h.settings;
    sources.globalShortcuts = &shortcuts;
    sources.ucsLookup = [](const QString&) { return std::vector<UCSToken>{}; };
    sources.openMainWindow = [] {};
    QWidget bar;
    auto* layout = new QVBoxLayout(&bar);
    auto* header = new SearchHeaderView(*model, [](const SearchScope&) {}, sources, &bar);
    layout->addWidget(header);
    bar.resize(900, 160);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();
    ASSERT_TRUE(header->pills().isEmpty());
    // Kept from before the search, to be compared as a whole with what Backspace leaves behind.
    SearchCriteria before = model->criteria();

    h.buffers[QStringLiteral("Door Slam")] = noiseBuffer(8, 48000);
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 8)));
    // The menu is never opened. Its action is found by the visible text and triggered directly, so
    // a changed label fails the ASSERT below.
    std::unique_ptr<QMenu> menu(h.pane->makeRegionMenu({1.0, 3.0}));
    QAction* similar = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Search Similar Audio")) similar = action;
    ASSERT_TRUE(similar);
    similar->trigger();
    // trigger() does not wait for the search, so the test waits for the source to appear in the
    // model. The few event rounds after it let the remaining writes and the bar catch up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->criteria().similarAudioSource.has_value(); }, 60000));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(shownSimilarPill(*header), QStringLiteral("Similar: Door Slam 00:01.00-00:03.00"));

    // Backspace in the empty field takes the pill away, and with it the similar search.
    header->field()->setFocus();
    QTest::keyClick(header->field(), Qt::Key_Backspace);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(shownSimilarPill(*header), QString());
    SearchCriteria after = model->criteria();
    // The trigger differs after every search, so it is blanked on both sides. All other criteria,
    // among them text, sort order and direction, have to be back at their earlier values.
    before.searchTrigger = after.searchTrigger = QUuid();
    EXPECT_EQ(after, before);
}

TEST_F(SimilarAudio, ASixtySecondRangeIsElevenWindows) {
    // One second longer than the range, so that the range ends inside the file.
    h.buffers[QStringLiteral("Long")] = noiseBuffer(61);
    ASSERT_TRUE(h.show(h.row(7, QStringLiteral("Long"), 61)));
    ASSERT_TRUE(search({0.0, 60.0}));
    EXPECT_EQ(embedder->windows, std::vector<int>{11});
    ASSERT_TRUE(model->criteria().queryVectors);
    // How many clusters the windows fall into depends on the weights, so only the bounds are
    // checked: at least one, and no more than one per window.
    EXPECT_GE(model->criteria().queryVectors->size(), 1u);
    EXPECT_LE(model->criteria().queryVectors->size(), 11u);
    EXPECT_EQ(model->criteria().similarAudioSource->endTime, 60.0) << "the range, not the clusters";
}

TEST_F(SimilarAudio, SubFrameAndSilentRangesSearchNothing) {
    RawAudioBufferData silent = noiseBuffer(4);
    // 64000 zeros are 4 s at 16000, which matches the length and rate kept from the noise buffer.
    // The two channels become one.
    silent.pcmBuffer = PcmBuffer({std::vector<float>(64000, 0.0f)}, 16000);
    h.buffers[QStringLiteral("Silent")] = silent;
    h.buffers[QStringLiteral("Door Slam")] = noiseBuffer(4);
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 4)));
    // 0.00001 s at 16000 is 0.16 of a frame, so the range holds no whole sample.
    ASSERT_TRUE(search({1.0, 1.00001}));
    ASSERT_TRUE(h.show(h.row(43, QStringLiteral("Silent"), 4)));
    ASSERT_TRUE(search({0.0, 3.0}));
    EXPECT_TRUE(writes.empty());
    // Both ranges are dropped before the embedder is called, and without an alert, so an empty
    // selection is not treated as an error.
    EXPECT_TRUE(embedder->windows.empty());
    EXPECT_TRUE(h.alerts->alerts.isEmpty());
}

TEST_F(SimilarAudio, WithoutAModelTheAlertShowsAndNothingIsWritten) {
    auto missing = std::make_shared<GlapModel>([](std::string_view) { return std::optional<std::filesystem::path>(); },
                                               glap::AudioModelConfig::tiny(), glap::TextModelConfig::tiny());
    // Swaps the model inside the embedder that the pane already holds. isInstalled() still answers
    // true, so the missing weights only come to light when the embeddings are computed.
    embedder->model = missing;
    h.buffers[QStringLiteral("Door Slam")] = noiseBuffer(4);
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 4)));
    ASSERT_TRUE(search({0.5, 2.5}));
    ASSERT_EQ(h.alerts->alerts.size(), 1);
    EXPECT_EQ(h.alerts->alerts.front().title, "Sound Model Not Installed");
    EXPECT_EQ(h.alerts->alerts.front().message, soundModelNotInstalledMessage());
    // The failure comes before the first write, so the user's current search stays as it was.
    EXPECT_TRUE(writes.empty());
}

// ---- bounce ----

class Bounce : public PaneLibraryTest {
protected:
    // Bounces run on a real audio file and a real library, since the tests look at files on disk
    // and at rows in the database. No search model is needed, so build() gets a null one.
    void SetUp() override {
        PaneLibraryTest::SetUp();
        ids = buildPaneLibrary();
        hub->installSingleFileImport();
        clips = pathOf(QStringLiteral("clips"));
        QDir().mkpath(clips);
        (void)h.settings.setValue(QStringLiteral("customClipDirectoryBookmark"), *makeBookmark(clips));
        WaveformViewServices extra;
        extra.library = hub.get();
        h.build(nullptr, extra);
        // The pane decodes the real file of the library.
        h.buffers.clear();
        // Starts from the harness row, then points it at the library's own file. The decode
        // callback looks buffers up by base name, so the key below has to match that file's name.
        SearchResultFile row = h.row(ids.doorSlam, QStringLiteral("Door Slam"), 4);
        row.absoluteURL = QUrl::fromLocalFile(ids.doorSlamPath);
        const auto decoded = AudioLoader::loadRawBuffer(ids.doorSlamPath);
        ASSERT_TRUE(decoded);
        h.buffers[QStringLiteral("Door Slam")] = *decoded;
        ASSERT_TRUE(h.show(row));
    }
    void TearDown() override {
        // The replaced rename reaches beyond this test, so the real one is put back before
        // anything else is torn down.
        FileOps::setRenameForTesting({});
        PaneLibraryTest::TearDown();
    }

    // Picks the target as the menu would and presses "Export" with `name` in the field.
    bool bounce(int64_t target, bool collection, const std::optional<QString>& name = std::nullopt,
                RangeMath::TimeRange range = {1.0, 2.0}) {
        bool ended = false;
        auto c = QObject::connect(h.pane, &vessa::WaveformView::bounceFinished, [&] { ended = true; });
        h.pane->chooseBounceTarget(range, target, collection);
        // Without a name the field keeps what the dialog proposes. An empty string is different:
        // it clears the field, as a user might.
        if (name) h.pane->sliceNameDialog()->nameField()->setText(*name);
        QTest::mouseClick(h.pane->sliceNameDialog()->exportButton(), Qt::LeftButton);
        const bool ok = QTest::qWaitFor([&] { return ended; }, 30000);
        QObject::disconnect(c);
        // The import's own writes settle on the GUI thread.
        QTest::qWait(20);
        // True means that the bounce ended, not that it succeeded; a failed move returns true as
        // well. Callers check files, rows and alerts.
        return ok;
    }
    // Lists the ids of folders and collections alike, in rising order. The result is empty both
    // when the file is not in the library and when it is linked to nothing.
    std::vector<int64_t> foldersOf(const QString& fileName) {
        return read([&](Connection& db) {
            std::vector<int64_t> out;
            const auto id = db.scalarInt("SELECT id FROM audioAsset WHERE fileName = ?", fileName);
            if (!id) return out;
            for (const QString& f : db.column("SELECT folderId FROM folderAsset WHERE audioAssetId = ? ORDER BY folderId", *id))
                out.push_back(f.toLongLong());
            return out;
        });
    }
    // Looks one level down, in the subfolders of the clip folder. Hidden files are included, so a
    // leftover temporary file would show up too.
    QStringList clipFiles() const {
        QStringList out;
        for (const QString& d : QDir(clips).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& f : QDir(clips + u'/' + d).entryList(QDir::Files | QDir::Hidden)) out << f;
        return out;
    }

    PaneIds ids;
    QString clips;
};

TEST_F(Bounce, IntoAFolderTheClipIsMovedAndImported) {
    ASSERT_TRUE(bounce(ids.sub, false, QStringLiteral("Hit")));
    const QString target = ids.folderAPath + QStringLiteral("/Sub/Hit.wav");
    EXPECT_TRUE(QFileInfo::exists(target));
    // The clip must belong to the subfolder alone, without an extra link to its parent.
    EXPECT_EQ(foldersOf(QStringLiteral("Hit.wav")), std::vector<int64_t>{ids.sub});
    EXPECT_TRUE(clipFiles().isEmpty()) << "the clip left the clip folder";
    EXPECT_TRUE(h.alerts->alerts.isEmpty());
}

TEST_F(Bounce, IntoACollectionTheClipLandsBesideTheSourceAndIsLinked) {
    // No name is passed, so this also checks the proposed one, made of the source name and the
    // range: 1.0 to 2.0 gives "_slice_1.0_2.0".
    ASSERT_TRUE(bounce(ids.collectionC2, true));
    const QString name = QStringLiteral("Door Slam_slice_1.0_2.0.wav");
    EXPECT_TRUE(QFileInfo::exists(ids.folderAPath + u'/' + name));
    // Two links are expected: the folder the file landed in and the chosen collection. They are
    // compared in the order of their ids.
    EXPECT_EQ(foldersOf(name), (std::vector<int64_t>{ids.folderA, ids.collectionC2}));
}

TEST_F(Bounce, ATakenNameBecomesNameTwoAndNothingIsOverwritten) {
    const QString taken = ids.folderAPath + QStringLiteral("/Hit.wav");
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is put on disk only and never imported, so the clash has to be found in the folder
    // and not in the database. Its content serves as proof that it was left alone.
    file.write("mine");
    file.close();
    ASSERT_TRUE(bounce(ids.folderA, false, QStringLiteral("Hit")));
    EXPECT_TRUE(QFileInfo::exists(ids.folderAPath + QStringLiteral("/Hit 2.wav")));
    QFile mine(taken);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "mine");
    EXPECT_EQ(foldersOf(QStringLiteral("Hit 2.wav")), std::vector<int64_t>{ids.folderA});
}

TEST_F(Bounce, AnEmptyOrUnsafeNameGivesASafeFileName) {
    struct Case { QString typed; QString expected; };
    // An empty field falls back to the proposed name. In "../x" the dots go and the slash becomes
    // "_", ".hidden" loses its dot, and "Hit.WAV" keeps its own extension without a second one.
    const std::vector<Case> cases{
        {QString(), QStringLiteral("Door Slam_slice_1.0_2.0.wav")},
        {QStringLiteral("../x"), QStringLiteral("_x.wav")},
        {QStringLiteral(".hidden"), QStringLiteral("hidden.wav")},
        {QStringLiteral("Hit.WAV"), QStringLiteral("Hit.WAV")},
    };
    // All the cases bounce into the same folder, so the expected names have to differ, or a later
    // one would get a number added.
    for (const Case& c : cases) {
        ASSERT_TRUE(bounce(ids.folderA, false, c.typed)) << c.typed.toStdString();
        EXPECT_TRUE(QFileInfo::exists(ids.folderAPath + u'/' + c.expected)) << c.typed.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(pathOf(QStringLiteral("x.wav"))));
}

TEST_F(Bounce, CancelExportsNothing) {
    h.pane->chooseBounceTarget({1.0, 2.0}, ids.folderA, false);
    QTest::mouseClick(h.pane->sliceNameDialog()->cancelButton(), Qt::LeftButton);
    // Nothing signals that no export took place, so the test gives a stray one time to show
    // itself.
    QTest::qWait(50);
    // Checks for folders, not files: a cancelled bounce must not even have made a subfolder for
    // its clip.
    EXPECT_TRUE(QDir(clips).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(h.pane->pendingSliceTargetID());
    // "Export" after a cancel has no target: nothing happens either.
    h.pane->exportSlice(QStringLiteral("Late"));
    QTest::qWait(50);
    EXPECT_TRUE(QDir(clips).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Bounce, AnUnresolvableTargetLeavesTheClipInTheClipFolder) {
    // An id that stands for no folder or collection. The clip is exported before the target
    // matters, so it survives where it was written and is not imported.
    ASSERT_TRUE(bounce(99999, false, QStringLiteral("Nowhere")));
    EXPECT_EQ(clipFiles(), QStringList{QStringLiteral("Nowhere.wav")});
    EXPECT_TRUE(h.alerts->alerts.isEmpty()) << "a diagnostic only";
    EXPECT_TRUE(foldersOf(QStringLiteral("Nowhere.wav")).empty());
}

TEST_F(Bounce, AFailedMoveAlertsAndTheClipStays) {
    // Fails every rename with a permission error. Unlike EXDEV in the next test, that does not
    // lead to a copy, so the move ends here.
    FileOps::setRenameForTesting([](const char*, const char*) {
        errno = EACCES;
        return -1;
    });
    ASSERT_TRUE(bounce(ids.folderA, false, QStringLiteral("Locked")));
    ASSERT_EQ(h.alerts->alerts.size(), 1);
    EXPECT_EQ(h.alerts->alerts.front().title, "Failed to Export Clip");
    // Only the start is compared, because the rest depends on the error's own text.
    EXPECT_TRUE(h.alerts->alerts.front().message.startsWith("An unexpected error occurred: "));
    // The exported clip is not lost when the move fails, and the target folder gets no file of
    // that name.
    EXPECT_EQ(clipFiles(), QStringList{QStringLiteral("Locked.wav")});
    EXPECT_FALSE(QFileInfo::exists(ids.folderAPath + QStringLiteral("/Locked.wav")));
}

TEST_F(Bounce, AcrossFileSystemsTheClipIsCopiedThenRemoved) {
    // Counts the renames across the whole bounce. The hook refers to this local, which is fine as
    // bounce() returns only after the end signal.
    int calls = 0;
    FileOps::setRenameForTesting([&](const char* from, const char* to) {
        // The first rename crosses devices; the copy's own rename into place is local.
        if (calls++ == 0) {
            errno = EXDEV;
            return -1;
        }
        return ::rename(from, to);
    });
    ASSERT_TRUE(bounce(ids.folderA, false, QStringLiteral("Far")));
    EXPECT_TRUE(QFileInfo::exists(ids.folderAPath + QStringLiteral("/Far.wav")));
    EXPECT_TRUE(clipFiles().isEmpty());
    EXPECT_EQ(foldersOf(QStringLiteral("Far.wav")), std::vector<int64_t>{ids.folderA});
    // The copy is first written under another name and then renamed into place, so a dot file left
    // in the folder would mean that it was not cleaned up.
    const QStringList hidden = QDir(ids.folderAPath).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."));
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(',').toStdString();
}

TEST_F(Bounce, ReverseArmedBouncesTheReversedRange) {
    // Armed after the fixture has loaded the file, and switched off again by the harness
    // destructor.
    ReverseEffectManager::shared().setEnabled(true);
    // The range covers all 4 s, so the first bounced frame is the source's last and the ends can
    // be compared.
    ASSERT_TRUE(bounce(ids.folderA, false, QStringLiteral("Back"), {0.0, 4.0}));
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(ids.folderAPath + QStringLiteral("/Back.wav")).constData(), SFM_READ, &info);
    ASSERT_TRUE(f);
    // libsndfile returns interleaved samples, so the buffer needs frames times channels values.
    std::vector<float> frames(std::size_t(info.frames * info.channels));
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    ASSERT_EQ(info.channels, 2);
    // The right channel rises from -0.9 to 0.9 in the source; the bounce falls.
    EXPECT_GT(frames[1], 0.8f);
    // With two channels, frame i has its right sample at 2i + 1: index 1 for the first frame, and
    // (frames - 1) * 2 + 1 for the last. The limit of 0.8 leaves some room below the peak of 0.9.
    EXPECT_LT(frames[std::size_t(info.frames - 1) * 2 + 1], -0.8f);
}

} // namespace vessa::test
