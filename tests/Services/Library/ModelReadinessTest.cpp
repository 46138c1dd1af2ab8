// The model's readiness on the tiny stand-in towers (the model's size seam) and a real library:
// files put into an empty models folder while it watches make it usable; the UCS matrix then
// appears, byte for byte what make-ucs-matrix writes for the same files, and the audio-based
// inference uses it; tags made without the model get the encoder's vectors; the matrix is made
// again only when the weights change; a failure is told once and the next start tries again.
#include "Services/Library/ModelReadiness.h"
#include "Services/Library/UCSMatrixBuilder.h"
#include "Services/Metadata/UCSManager.h"
#include "tests/Features/Tags/TagStoreFixture.h"
#include "tests/Services/Glap/GlapTestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace vessa::test {
namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ModelReadinessTest : public TagStoreTest {
protected:
    void SetUp() override {
        TagStoreTest::SetUp();
        ASSERT_TRUE(models.isValid());
        UCSManager::Locations locations = UCSManager::defaultLocations();
        locations.modelDirectories = {models.path()};
        ucs = std::make_unique<UCSManager>(locations, [](const QString&, const QString&) {});
        ASSERT_EQ(ucs->rows().size(), 752u);
    }
    void TearDown() override {
        readiness.reset();
        store.reset();
        model.reset();
        TagStoreTest::TearDown();
    }

    std::filesystem::path modelFile(std::string_view name) const {
        return std::filesystem::path(models.path().toStdString()) / std::string(name);
    }
    void installModel(std::uint64_t textSeed = 2) {
        testing::writeTinyWeights(modelFile(GlapModel::audioWeightsFileName), glap::StandInTower::audio, 1);
        writeTextWeights(textSeed);
        std::filesystem::copy_file(testing::testTokenizerModel(), modelFile(GlapModel::tokenizerFileName),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void writeTextWeights(std::uint64_t seed) {
        testing::writeTinyWeights(modelFile(GlapModel::textWeightsFileName), glap::StandInTower::text, seed);
    }

    // A fresh start: a new model service (its text tower loads from the files as they are now),
    // tag store and readiness on the same folders.
    ModelReadiness& makeReadiness(QString matrixFolder = {}) {
        readiness.reset();
        store.reset();
        const std::string folder = models.path().toStdString();
        const GlapModel::Locator locate = [folder](std::string_view name) -> std::optional<std::filesystem::path> {
            const std::filesystem::path file = std::filesystem::path(folder) / std::string(name);
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error)) return file;
            return std::nullopt;
        };
        model = std::make_unique<GlapModel>(locate, glap::AudioModelConfig::tiny(), glap::TextModelConfig::tiny());
        TagManagerDependencies tagDeps;
        tagDeps.pool = [this]() -> ConnectionPool& { return manager->dbPool(); };
        tagDeps.library = hub.get();
        tagDeps.embedder = [this]() -> TextEmbedder& { return *model; };
        tagDeps.fetchOnStart = false;
        store = std::make_unique<vessa::TagManager>(std::move(tagDeps));

        ModelReadinessDependencies deps;
        deps.isInstalled = [this] { return model->isInstalled(); };
        deps.locate = locate;
        deps.preloadTextModel = [this] { return model->preloadTextModel(); };
        deps.embedder = [this]() -> TextEmbedder& { return *model; };
        deps.ucs = ucs.get();
        deps.matrixFolder = matrixFolder.isEmpty() ? models.path() : matrixFolder;
        deps.watchedFolders = {models.path()};
        deps.fillTagVectors = [this] { return store->fillMissingVectors(); };
        deps.alert = [this](const QString& title, const QString& message) { alerts << title + u'|' + message; };
        deps.settleMilliseconds = 100;
        readiness = std::make_unique<ModelReadiness>(std::move(deps));
        QObject::connect(readiness->progressState(), &IndexingProgressState::currentTaskNameChanged, readiness.get(),
                [this] { taskNames << readiness->progressState()->currentTaskName(); });
        QObject::connect(readiness->progressState(), &IndexingProgressState::indexedFileCountChanged, readiness.get(),
                [this] { rowsDone = std::max(rowsDone, readiness->progressState()->indexedFileCount()); });
        taskNames.clear();
        rowsDone = 0;
        return *readiness;
    }
    void awaitPreparation() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return readiness->isUsable(); }, 30000));
        const QFuture<void> preparation = readiness->preparation();
        ASSERT_TRUE(QTest::qWaitFor([&] { return preparation.isFinished(); }, 300000));
        QCoreApplication::processEvents();
    }
    QString matrixPath(const QString& name = QStringLiteral("ucs_matrix.bin")) const { return models.filePath(name); }
    // The text tower's row for a catalogue row's prompt.
    Embeddings promptRow(std::size_t row) {
        auto embedded = model->computeTextEmbeds({UCSManager::matrixPrompt(ucs->rows()[row])}, false, std::nullopt);
        EXPECT_TRUE(embedded && embedded->rows == 1);
        return embedded ? *embedded : Embeddings(0, Embeddings::kDimension);
    }

    QTemporaryDir models;
    std::unique_ptr<UCSManager> ucs;
    std::unique_ptr<GlapModel> model;
    std::unique_ptr<vessa::TagManager> store;
    std::unique_ptr<ModelReadiness> readiness;
    QStringList alerts;
    QStringList taskNames;
    int rowsDone = 0;
};

TEST_F(ModelReadinessTest, FilesPutInPlaceLaterMakeTheMatrixTheToolWouldAndTagVectors) {
    const int64_t tag = addTag(QStringLiteral("door slam")); // made while the model was missing
    EXPECT_FALSE(ucs->loadUCSMatrix());
    ModelReadiness& ready = makeReadiness();
    QSignalSpy usable(&ready, &ModelReadiness::becameUsable);
    ready.start();
    EXPECT_FALSE(ready.isUsable());
    EXPECT_FALSE(ready.wasUsableAtStart());

    installModel();
    awaitPreparation();
    EXPECT_EQ(usable.count(), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
    EXPECT_EQ(taskNames, (QStringList{ModelReadiness::matrixTaskName(), QString()})) << "the row came and went";
    EXPECT_EQ(rowsDone, 752);
    EXPECT_EQ(model->textSetupCount(), 1u) << "the text tower was loaded once, in the background";

    // What the tool writes for the same files, byte for byte.
    QTemporaryDir toolOut;
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(MAKE_UCS_MATRIX, {"--models", models.path(), "--config", "tiny", "--out", toolOut.path()});
    ASSERT_TRUE(tool.waitForFinished(540000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
    for (const QString name : {"ucs_matrix.bin", "ucs_map.json", UCSMatrixBuilder::sourcesFileName}) {
        const QByteArray made = fileBytes(matrixPath(name));
        EXPECT_FALSE(made.isEmpty()) << name.toStdString();
        EXPECT_EQ(made, fileBytes(toolOut.filePath(name))) << name.toStdString();
    }

    // The inference reads the new pair: a window that sounds like a row's prompt is that CatID.
    ASSERT_TRUE(ucs->loadUCSMatrix());
    for (std::size_t row : {std::size_t(0), std::size_t(400), std::size_t(751)})
        EXPECT_EQ(ucs->inferUCSCategory(promptRow(row), std::nullopt), ucs->rows()[row].catID) << row;

    // The tag has the encoder's rows of its two prompts.
    for (const auto& [column, prompt] : {std::pair{"sfxVector", "The sound of door slam can be heard."},
                                         std::pair{"musicVector", "The music in the style of door slam."}}) {
        const auto stored = storedVector(tag, column);
        ASSERT_TRUE(stored && stored->size() == 4096) << column;
        const auto expected = model->computeTextEmbeds({prompt}, false, std::nullopt);
        ASSERT_TRUE(expected);
        EXPECT_LT(testing::maxAbsDiff(reinterpret_cast<const float*>(stored->constData()), expected->row(0), 1024), 1e-6)
            << column;
    }
}

TEST_F(ModelReadinessTest, TheMatrixIsMadeAgainOnlyWhenTheWeightsChange) {
    installModel(2);
    makeReadiness().start();
    EXPECT_TRUE(readiness->wasUsableAtStart());
    awaitPreparation();
    const QByteArray first = fileBytes(matrixPath());
    ASSERT_EQ(first.size(), 752 * 4096);
    const QDateTime written = QFileInfo(matrixPath()).lastModified();
    ASSERT_TRUE(ucs->loadUCSMatrix()); // the inference holds the first pair from here on

    // The next start with the same files leaves the pair alone.
    makeReadiness().start();
    awaitPreparation();
    EXPECT_TRUE(taskNames.isEmpty());
    EXPECT_EQ(QFileInfo(matrixPath()).lastModified(), written);

    // Other text weights: made again, from them.
    writeTextWeights(3);
    makeReadiness().start();
    awaitPreparation();
    EXPECT_EQ(rowsDone, 752);
    const QByteArray second = fileBytes(matrixPath());
    ASSERT_EQ(second.size(), first.size());
    EXPECT_NE(second, first);
    const Embeddings row0 = promptRow(0);
    EXPECT_LT(testing::maxAbsDiff(reinterpret_cast<const float*>(second.constData()), row0.row(0), 1024), 1e-6);
    // ... and it reads the new one: the same service, no restart.
    ASSERT_TRUE(ucs->loadUCSMatrix());
    EXPECT_LT(testing::maxAbsDiff(ucs->matrix()->values.data(), row0.row(0), 1024), 1e-6);

    // A pair whose record is gone (a run cut short) is made again too.
    ASSERT_TRUE(QFile::remove(matrixPath(UCSMatrixBuilder::sourcesFileName)));
    makeReadiness().start();
    awaitPreparation();
    EXPECT_EQ(rowsDone, 752);
    EXPECT_TRUE(QFile::exists(matrixPath(UCSMatrixBuilder::sourcesFileName)));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(u'\n').toStdString();
}

TEST_F(ModelReadinessTest, AFailureIsToldOnceAndTheNextStartTriesAgain) {
    installModel();
    // The matrix folder cannot be made: a file stands where its parent should be.
    QFile blocker(models.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const int64_t tag = addTag(QStringLiteral("rain"));
    makeReadiness(models.filePath(QStringLiteral("blocker/Models"))).start();
    awaitPreparation();
    ASSERT_EQ(alerts.size(), 1) << alerts.join(u'\n').toStdString();
    EXPECT_TRUE(alerts[0].startsWith("Failed to Prepare UCS Categories|An unexpected error occurred: Cannot create the folder"))
        << alerts[0].toStdString();
    EXPECT_TRUE(storedVector(tag, "sfxVector")) << "the tags do not wait for the matrix";
    readiness->check();
    QTest::qWait(300);
    EXPECT_EQ(alerts.size(), 1);

    makeReadiness().start();
    awaitPreparation();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(QFile::exists(matrixPath()));
}

} // namespace
} // namespace vessa::test
