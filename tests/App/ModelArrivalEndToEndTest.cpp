// The whole application on a real display with a full-size stand-in sound model in the user's
// models folder: a folder of sounds is added, and the sidebar shows the indexing row and the UCS
// matrix job until both have finished; the matrix is then in the models folder and loaded by the
// inference. The stand-in weights (about 0.5 GB) are made once into the build folder and reused;
// when making them would take longer than this test's budget, the test is skipped and says so.
#include "App/ContentView.h"
#include "App/SoundModelNotice.h"
#include "App/VessaApp.h"

#include "Extensions/Settings.h"
#include "Features/Settings/ClipDirectorySetting.h"
#include "Features/Sidebar/IndexingProgressView.h"
#include "Features/Sidebar/SidebarItemDelegate.h"
#include "Features/Sidebar/SidebarModel.h"
#include "Features/Sidebar/SidebarMotion.h"
#include "Features/Sidebar/SidebarView.h"
#include "Features/Welcome/WelcomeCarouselView.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Glap/GlapTextTokenizer.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/FolderPicker.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/ModelReadiness.h"
#include "Services/Library/UCSMatrixBuilder.h"
#include "Services/Metadata/UCSManager.h"
#include "tests/App/AppTestSupport.h"
#include "tests/Services/Preprocess/AudioFixtures.h"
#include "tools/GlapTestWeights.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

using namespace vessa;
using vessa::test::waitFor;

namespace {

const auto* const freshHome = ::testing::AddGlobalTestEnvironment(new vessa::test::FreshHome);

// Making the full-size towers on 2 cores of a quiet machine: about 5 s (audio) and 55 s (text).
constexpr double kGenerationBudgetSeconds = 300;
constexpr double kTextToAudioCost = 10;
// The whole run, once the app is up.
constexpr double kRunBudgetSeconds = 900;
// The share of the fastest pace seen that the projection counts on: room for the timing's noise
// and for the attention's work, which shrinks faster than the tokens.
constexpr double kProjectionShare = 0.9;

class OneFolderPicker : public FolderPicker {
public:
    explicit OneFolderPicker(QString folder) : folder_(std::move(folder)) {}
    QStringList chooseDirectories(const QString&) override { return {folder_}; }

private:
    QString folder_;
};

struct AlertRecorder : AlertPresenter {
    QStringList shown;
    void present(const AlertRequest& request) override { shown << request.title + QStringLiteral(": ") + request.message; }
    int confirm(const ConfirmationRequest& request) override {
        shown << request.title + QStringLiteral(": ") + request.message;
        return -1;
    }
};

int vectorizedAssets() {
    auto count = DatabaseManager::shared().dbPool().read(
        [](Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM audioAsset WHERE isVectorized = 1").value_or(0); });
    return count ? int(*count) : -1;
}

double secondsSince(const QElapsedTimer& timer) { return double(timer.elapsed()) / 1000.0; }

// The padded tokens of each batch of the matrix job, in its order: the longest prompts first,
// `rows` a batch, each padded to its longest prompt.
std::vector<double> batchWork(std::size_t rows) {
    auto tokenizer = glap::GlapTextTokenizer::load(VESSA_TEST_SPM_MODEL);
    if (!tokenizer || rows == 0) return {};
    std::vector<std::string> prompts;
    for (const UCSCategory& row : UCSManager::shared().rows()) prompts.push_back(UCSManager::matrixPrompt(row));
    std::stable_sort(prompts.begin(), prompts.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<double> work;
    for (std::size_t start = 0; start < prompts.size(); start += rows) {
        const std::size_t end = std::min(prompts.size(), start + rows);
        std::size_t longest = 1;
        for (std::size_t i = start; i < end; ++i)
            if (auto tokens = (**tokenizer)(prompts[i], "eng_Latn")) longest = std::max(longest, tokens->length);
        work.push_back(double((end - start) * longest));
    }
    return work;
}

// When the job started and each of its batches ended (with its padded tokens), for the log.
std::string timeline(double startedAt, const std::vector<std::pair<double, int>>& batches,
                     const std::vector<double>& work, double now) {
    char line[96];
    std::snprintf(line, sizeof line, "Matrix job started at %.1f s;", startedAt);
    std::string text = line;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        std::snprintf(line, sizeof line, " %d rows (%.0f tokens) at %.1f s;", batches[i].second,
                      i < work.size() ? work[i] : 0.0, batches[i].first);
        text += line;
    }
    std::snprintf(line, sizeof line, " now %.1f s\n", now);
    return text + line;
}

} // namespace

TEST(ModelArrivalEndToEnd, IndexingRowAndMatrixJobFinishOnAFullSizeStandIn) {
    // ---- the full-size stand-in, made once into the build folder ----
    // The audio tower comes first: the text tower (token table and 24 layers) takes about ten
    // times as long to make, so the first tells whether the second fits the budget.
    const std::filesystem::path cache(VESSA_FULL_STAND_IN_DIR);
    std::filesystem::create_directories(cache);
    QElapsedTimer generation;
    generation.start();
    int towersMade = 0;
    for (const auto& [tower, name, seed] : {std::tuple{glap::StandInTower::audio, GlapModel::audioWeightsFileName, 1},
                                            std::tuple{glap::StandInTower::text, GlapModel::textWeightsFileName, 2}}) {
        const std::filesystem::path file = cache / std::string(name);
        if (std::filesystem::exists(file)) continue;
        if (towersMade == 1 && secondsSince(generation) * kTextToAudioCost > kGenerationBudgetSeconds)
            GTEST_SKIP() << "making the full-size text tower would take about "
                         << secondsSince(generation) * kTextToAudioCost << " s, beyond this test's budget of "
                         << kGenerationBudgetSeconds << " s";
        glap::StandInOptions options;
        options.tower = tower;
        options.seed = std::uint64_t(seed);
        const std::filesystem::path partial = file.string() + ".partial";
        ASSERT_TRUE(glap::writeStandInWeights(options, partial));
        std::filesystem::rename(partial, file);
        ++towersMade;
    }
    if (towersMade > 0) std::printf("Full-size stand-in made in %.1f s\n", secondsSince(generation));
    const std::filesystem::path models = QFile::encodeName(vessa::test::supportPath("Models")).toStdString();
    std::filesystem::create_directories(models);
    for (std::string_view name : {GlapModel::textWeightsFileName, GlapModel::audioWeightsFileName})
        std::filesystem::create_symlink(cache / std::string(name), models / std::string(name));
    std::filesystem::copy_file(VESSA_TEST_SPM_MODEL, models / std::string(GlapModel::tokenizerFileName));

    const QString clips = vessa::test::homePath("Clips");
    const QString sounds = vessa::test::homePath("Sounds");
    ASSERT_TRUE(QDir().mkpath(clips));
    ASSERT_TRUE(QDir().mkpath(sounds));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(vessa::test::writeSound(sounds + QStringLiteral("/tone_%1.wav").arg(i), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                            22050, 1, 22050, vessa::test::sine(220.0 * i, 22050)));
    ASSERT_TRUE(Settings::shared().setValue(QStringLiteral("Waveform.AutoplayOnSelection"), false));

    // ---- the app, through the welcome flow ----
    QElapsedTimer run;
    run.start();
    VessaApp::configureApplication();
    VessaApp::Options options;
    options.gate = VessaApp::standardChildren();
    std::vector<QuitReply> replies;
    options.quit.reply = [&](QuitReply reply) { replies.push_back(reply); };
    auto app = std::make_unique<VessaApp>(std::move(options));
    // The job's clock, read off its row as its changes reach this thread: when its total was set
    // (the text tower loaded, the fingerprints taken) and when each batch ended.
    double jobStartedAt = -1;
    std::vector<std::pair<double, int>> batches;
    QObject clock;
    IndexingProgressState* jobRow = ModelReadiness::shared().progressState();
    QObject::connect(jobRow, &IndexingProgressState::totalFileCountChanged, &clock, [&] {
        if (jobStartedAt < 0 && jobRow->totalFileCount() > 0) jobStartedAt = secondsSince(run);
    });
    QObject::connect(jobRow, &IndexingProgressState::indexedFileCountChanged, &clock, [&] {
        if (jobRow->indexedFileCount() > (batches.empty() ? 0 : batches.back().second))
            batches.emplace_back(secondsSince(run), jobRow->indexedFileCount());
    });
    QMainWindow* window = app->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60'000));
    LibraryManager::shared().setFolderPicker(std::make_shared<OneFolderPicker>(sounds));
    auto alerts = std::make_shared<AlertRecorder>();
    setAlertPresenter(alerts);
    auto* welcome = qobject_cast<WelcomeCarouselView*>(app->gate()->welcomeView());
    ASSERT_TRUE(welcome);
    welcome->setClipFolderChooser([clips]() -> std::optional<QString> { return clips; });
    while (!welcome->isOnLastPage()) {
        welcome->nextButton()->click();
        welcome->finishTransition();
    }
    welcome->clipDirectoryRow()->changeButton()->click();
    ASSERT_TRUE(waitFor([&] { return welcome->hasSelectedClipDirectory(); }));
    welcome->getStartedButton()->click();
    ASSERT_TRUE(waitFor([&] { return app->gate()->contentView() != nullptr; }));
    auto* content = qobject_cast<ContentView*>(app->gate()->contentView());
    ASSERT_TRUE(content);
    ModelReadiness& readiness = ModelReadiness::shared();
    // A failed wait ends the test with the job still going: it is stopped, not waited for at exit.
    const std::shared_ptr<void> stopAtEnd(nullptr, [&readiness](void*) { readiness.stop(); });
    ASSERT_TRUE(waitFor([&] { return readiness.isUsable(); }));
    EXPECT_TRUE(readiness.wasUsableAtStart());
    EXPECT_FALSE(content->soundModelNotice()->isVisible());

    // ---- the matrix job's row, then the folder and its indexing row ----
    SidebarView* sidebar = content->sidebar();
    bool sawPreparation = false, sawIndexing = false;
    const auto watchRows = [&] {
        if (sidebar->preparationRow() && sidebar->preparationRow()->isVisible()) sawPreparation = true;
        if (sidebar->indexingRow() && sidebar->indexingRow()->isVisible()) sawIndexing = true;
    };
    ASSERT_TRUE(waitFor([&] {
        watchRows();
        return sawPreparation || readiness.preparation().isFinished();
    }, 120'000));
    EXPECT_TRUE(sawPreparation) << "the matrix job showed its row";
    if (sidebar->preparationRow()) {
        EXPECT_EQ(sidebar->preparationRow()->taskLabel()->text(), ModelReadiness::matrixTaskName());
    }

    int header = -1;
    for (int i = 0; i < int(sidebar->model().rows().size()); ++i)
        if (sidebar->model().rowAt(i).kind == SidebarModel::Kind::header &&
            sidebar->model().rowAt(i).section == SidebarModel::Section::localFolders)
            header = i;
    ASSERT_GE(header, 0);
    const QRect headerRect = sidebar->list()->visualRect(sidebar->model().index(header));
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      SidebarItemDelegate::headerAddRect(headerRect).center());

    const double indexingFrom = secondsSince(run);
    double indexingUntil = -1;

    // The matrix job is most of the run (about 12 minutes on 2 cores, within the budget). A machine
    // that cannot finish it within the budget skips, saying so, as soon as that is certain: the
    // finish is projected from below all along, from the batches' padded tokens and the fastest
    // pace per token seen (a batch's time grows at least in step with its tokens; the time the
    // indexing ran beside a batch does not count as the job's; a margin is left). Counting rows
    // instead took every batch for as slow as the first, the longest, and gave up on machines
    // that finish in time. A machine whose projection stays within the budget runs to the end.
    std::vector<double> work; // known once the first batch tells the batch's size
    const auto cleanSeconds = [&](double from, double to) {
        const double until = indexingUntil < 0 ? to : indexingUntil;
        return (to - from) - std::max(0.0, std::min(to, until) - std::max(from, indexingFrom));
    };
    const auto finishAtLeast = [&](double now) -> std::optional<double> {
        if (jobStartedAt < 0 || batches.empty()) return std::nullopt;
        if (work.empty()) work = batchWork(std::size_t(batches.front().second));
        const std::size_t done = batches.size();
        if (done >= work.size()) return std::nullopt;
        // The fastest pace per token of the finished batches.
        double pace = -1, from = jobStartedAt;
        for (std::size_t i = 0; i < done; ++i) {
            const double seconds = cleanSeconds(from, batches[i].first);
            if (pace < 0 || seconds / work[i] < pace) pace = seconds / work[i];
            from = batches[i].first;
        }
        const double running = cleanSeconds(from, now);
        double left = 0;
        for (std::size_t i = done; i < work.size(); ++i) left += kProjectionShare * pace * work[i];
        return now + std::max(0.0, left - running);
    };
    bool finished = false;
    while (!finished) {
        std::optional<double> projected;
        waitFor([&] {
            watchRows();
            const bool indexed = vectorizedAssets() == 3 && !LibraryManager::shared().isIndexing();
            if (indexed && indexingUntil < 0) indexingUntil = secondsSince(run);
            finished = indexed && readiness.preparation().isFinished();
            if (!finished) projected = finishAtLeast(secondsSince(run));
            return finished || (projected && *projected > kRunBudgetSeconds);
        }, 5'000);
        const double elapsed = secondsSince(run);
        const qint64 done = readiness.progressState()->indexedFileCount();
        const qint64 total = readiness.progressState()->totalFileCount();
        if (!finished && projected && *projected > kRunBudgetSeconds) {
            std::printf("%s", timeline(jobStartedAt, batches, work, elapsed).c_str());
            GTEST_SKIP() << "the matrix job would take at least " << *projected << " s on this machine (" << done
                         << " of " << total << " rows after " << elapsed << " s), beyond this test's budget of "
                         << kRunBudgetSeconds << " s";
        }
        ASSERT_TRUE(finished || elapsed < kRunBudgetSeconds + 600)
            << vectorizedAssets() << " vectorized, matrix rows done " << done << " of " << total << " after "
            << elapsed << " s";
    }
    std::printf("%s", timeline(jobStartedAt, batches, work, secondsSince(run)).c_str());
    EXPECT_TRUE(sawIndexing) << "the indexing row showed";
    // The row leaves when the job's last state change reaches the main thread.
    EXPECT_TRUE(waitFor([&] { return !(sidebar->preparationRow() && sidebar->preparationRow()->isVisible()); }, 10'000))
        << "the matrix row went";
    std::printf("Indexing and the matrix job finished %.1f s after the start\n", secondsSince(run));

    const QString folder = vessa::test::supportPath("Models");
    EXPECT_EQ(QFileInfo(folder + "/ucs_matrix.bin").size(), 752 * 4096);
    EXPECT_TRUE(QFileInfo::exists(folder + "/ucs_map.json"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/" + UCSMatrixBuilder::sourcesFileName));
    EXPECT_TRUE(UCSManager::shared().loadUCSMatrix());
    EXPECT_EQ(UCSManager::shared().matrix()->rows(), 752u);

    EXPECT_EQ(vessa::test::quitByClosing(window, replies), vessa::test::cleanQuitLines());
    EXPECT_TRUE(alerts->shown.isEmpty()) << alerts->shown.join(u'\n').toStdString();
}
