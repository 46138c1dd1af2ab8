// The whole application in this process on a real display and a fresh home with the stand-in
// sound model installed: the welcome flow, a folder of twelve sounds added through the folder
// picker, a search, a selection, and the quit through the clean-up. Each stage leaves a picture
// in build/e2e-shots for a person to look at.
#include "App/ContentView.h"
#include "App/VessaApp.h"

#include "Extensions/Settings.h"
#include "Features/FileList/FileListView.h"
#include "Features/FileList/ResultsTableView.h"
#include "Features/SearchBar/SearchHeaderView.h"
#include "Features/SearchBar/UniversalMenuView.h"
#include "Features/SearchBar/VessaTextField.h"
#include "Features/Settings/ClipDirectorySetting.h"
#include "Features/Sidebar/SidebarItemDelegate.h"
#include "Features/Sidebar/SidebarModel.h"
#include "Features/Sidebar/SidebarView.h"
#include "Features/Welcome/WelcomeCarouselView.h"
#include "Features/Inspector/InspectorModel.h"
#include "Features/Inspector/InspectorView.h"
#include "Features/Waveform/WaveformView.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/GlapConfig.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Library/FolderPicker.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/LibraryManager.h"
#include "tests/App/AppTestSupport.h"
#include "tests/Services/Preprocess/AudioFixtures.h"
#include "tools/GlapTestWeights.h"

#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

using namespace vessa;
using vessa::test::waitFor;

namespace {

const auto* const freshHome = ::testing::AddGlobalTestEnvironment(new vessa::test::FreshHome);

class OneFolderPicker : public FolderPicker {
public:
    explicit OneFolderPicker(QString folder) : folder_(std::move(folder)) {}
    QStringList chooseDirectories(const QString&) override { return {folder_}; }

private:
    QString folder_;
};

// The stand-in model where the app looks for the user's installed one.
void installStandInModel() {
    const std::filesystem::path models = QFile::encodeName(vessa::test::supportPath("Models")).toStdString();
    std::filesystem::create_directories(models);
    glap::StandInOptions audio;
    audio.tower = glap::StandInTower::audio;
    audio.audio = glap::AudioModelConfig::tiny();
    ASSERT_TRUE(glap::writeStandInWeights(audio, models / std::string(GlapModel::audioWeightsFileName)));
    glap::StandInOptions text;
    text.tower = glap::StandInTower::text;
    text.text = glap::TextModelConfig::tiny();
    text.seed = 2;
    ASSERT_TRUE(glap::writeStandInWeights(text, models / std::string(GlapModel::textWeightsFileName)));
    std::filesystem::copy_file(VESSA_TEST_SPM_MODEL, models / std::string(GlapModel::tokenizerFileName));
    GlapModel::configureSharedTowers(glap::AudioModelConfig::tiny(), glap::TextModelConfig::tiny());
}

void shoot(QWidget* window, const char* name) {
    QDir().mkpath(QStringLiteral(VESSA_E2E_SHOTS));
    QCoreApplication::processEvents();
    const QString file = QStringLiteral(VESSA_E2E_SHOTS "/%1.png").arg(QString::fromUtf8(name));
    EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
}

// Clicks the centre of a rectangle of a widget.
void click(QWidget* widget, const QRect& rect) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Alerts would stop the run in a modal box: they are recorded and the test reports them.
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

// The shown rows, for a failure message.
std::string describe(const std::vector<SearchResultFile>& rows) {
    std::string text = std::to_string(rows.size()) + " rows:";
    for (const auto& row : rows)
        text += " " + row.fileName.toStdString() + " (score " + std::to_string(row.bestScore) + ")";
    return text;
}

std::vector<QString> resultNames(ContentView& content) {
    std::vector<QString> names;
    for (const auto& row : content.searchViewModel().results()) names.push_back(row.fileName);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AppEndToEnd, WelcomeFolderSearchSelectAndQuit) {
    installStandInModel();
    const QString clips = vessa::test::homePath("Clips");
    const QString sounds = vessa::test::homePath("Sounds");
    ASSERT_TRUE(QDir().mkpath(clips));
    ASSERT_TRUE(QDir().mkpath(sounds));
    std::vector<QString> kicks;
    int n = 0;
    for (const char* kind : {"kick", "snare", "hat"})
        for (int i = 1; i <= 4; ++i, ++n) {
            const QString name = QStringLiteral("%1_%2.wav").arg(QString::fromUtf8(kind)).arg(i);
            ASSERT_TRUE(vessa::test::writeSound(sounds + "/" + name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 22050,
                                                vessa::test::sine(110.0 * (n + 1), 22050)));
            if (QByteArray(kind) == "kick") kicks.push_back(name);
        }
    // No sound card under the test display: selecting a row does not start playback.
    ASSERT_TRUE(Settings::shared().setValue(QStringLiteral("Waveform.AutoplayOnSelection"), false));

    VessaApp::configureApplication();
    VessaApp::Options options;
    options.gate = VessaApp::standardChildren();
    std::vector<QuitReply> replies;
    options.quit.reply = [&](QuitReply reply) { replies.push_back(reply); };
    auto app = std::make_unique<VessaApp>(std::move(options));
    QMainWindow* window = app->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60'000));
    LibraryManager::shared().setFolderPicker(std::make_shared<OneFolderPicker>(sounds));
    auto alerts = std::make_shared<AlertRecorder>();
    setAlertPresenter(alerts);

    // ---- the welcome flow ----
    auto* welcome = qobject_cast<WelcomeCarouselView*>(app->gate()->welcomeView());
    ASSERT_TRUE(welcome);
    welcome->setClipFolderChooser([clips]() -> std::optional<QString> { return clips; });
    shoot(window, "welcome");
    while (!welcome->isOnLastPage()) {
        welcome->nextButton()->click();
        welcome->finishTransition();
    }
    ClipDirectorySetting* row = welcome->clipDirectoryRow();
    ASSERT_TRUE(row);
    row->changeButton()->click();
    ASSERT_TRUE(waitFor([&] { return welcome->hasSelectedClipDirectory(); }));
    shoot(window, "clip-page");
    EXPECT_FALSE(QFileInfo::exists(vessa::test::supportPath("db.sqlite"))); // the welcome flow opens no library
    QPointer<WelcomeCarouselView> carousel = welcome;
    welcome->getStartedButton()->click();
    ASSERT_TRUE(waitFor([&] { return app->gate()->contentView() != nullptr; })); // the click lands queued
    auto* content = qobject_cast<ContentView*>(app->gate()->contentView());
    ASSERT_TRUE(content);
    EXPECT_TRUE(waitFor([&] { return carousel.isNull(); }));
    EXPECT_TRUE(QFileInfo::exists(vessa::test::supportPath("db.sqlite")));
    shoot(window, "main-empty");

    // ---- a folder of twelve sounds, through the sidebar's add button ----
    SidebarView* sidebar = content->sidebar();
    int header = -1;
    for (int i = 0; i < int(sidebar->model().rows().size()); ++i)
        if (sidebar->model().rowAt(i).kind == SidebarModel::Kind::header &&
            sidebar->model().rowAt(i).section == SidebarModel::Section::localFolders)
            header = i;
    ASSERT_GE(header, 0);
    const QRect headerRect = sidebar->list()->visualRect(sidebar->model().index(header));
    click(sidebar->list()->viewport(), SidebarItemDelegate::headerAddRect(headerRect));
    ASSERT_TRUE(waitFor([&] { return content->searchViewModel().results().size() == 12; }, 120'000))
        << content->searchViewModel().results().size();
    // The vector run ends, and its row updates land, before the list is looked at, so the
    // picture shows settled rows.
    EXPECT_TRUE(waitFor([&] {
        const auto& rows = content->searchViewModel().results();
        return vectorizedAssets() == 12 && !LibraryManager::shared().isIndexing() &&
               std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.assetType != AssetType::unknown; });
    }, 120'000)) << vectorizedAssets() << " vectorized";
    shoot(window, "main-listed");

    // ---- "kick" and Enter ----
    // Typed in one go, Return right after the letters: it searches the text the field shows.
    VessaTextField* field = content->searchHeader()->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("kick"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return resultNames(*content) == kicks; }, 60'000))
        << describe(content->searchViewModel().results()) << ", text \""
        << content->searchViewModel().criteria().text.toStdString() << "\"";
    EXPECT_TRUE(content->searchViewModel().isShowingScoredResults());
    shoot(window, "main-search");

    // ---- a row click: preview and inspector ----
    ResultsTableView* table = content->fileList()->table();
    click(table->viewport(), table->visualRect(table->model()->index(0, 0)));
    ASSERT_TRUE(waitFor([&] { return content->selectedFile().has_value(); }));
    const SearchResultFile chosen = *content->selectedFile();
    EXPECT_TRUE(std::find(kicks.begin(), kicks.end(), chosen.fileName) != kicks.end()) << chosen.fileName.toStdString();
    EXPECT_TRUE(waitFor([&] { return content->isPreviewVisible() && content->isInspectorVisible(); }));
    // The preview has decoded the file and drawn its peaks; the inspector shows the same file.
    WaveformView* preview = content->preview();
    EXPECT_TRUE(waitFor([&] {
        return preview->file() && preview->file()->id == chosen.id && !preview->isLoading() && !preview->peaks().empty();
    }, 60'000));
    InspectorModel& inspector = content->inspector()->model();
    EXPECT_TRUE(waitFor([&] { return inspector.dbRecord() && inspector.dbRecord()->id == chosen.id; }, 60'000));
    EXPECT_FALSE(content->inspector()->isShowingEmptyState());
    shoot(window, "main-selected");

    // ---- quit through the clean-up ----
    EXPECT_EQ(vessa::test::quitByClosing(window, replies), vessa::test::cleanQuitLines());
    EXPECT_EQ(replies, std::vector<QuitReply>{QuitReply::cleanedUp});
    EXPECT_TRUE(alerts->shown.isEmpty()) << alerts->shown.join(u'\n').toStdString();
}
