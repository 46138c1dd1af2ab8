/*
 * Waits until the sound model's files are present and have stopped changing, then prepares what
 * depends on them, once. start() either goes straight to becomeUsable() or sets up a folder
 * watcher, whose signals lead through check() to settle(), which compares the files one timer
 * interval apart. becomeUsable() calls prepare(), whose worker loads the text model and builds the
 * matrix; continuations on this object's thread then report failures and have the tag vectors
 * filled. The worker uses copies of the dependencies and a shared stop flag, and sends progress
 * back as queued calls. check() does nothing before start().
 */
#include "Services/Library/ModelReadiness.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/UCSMatrixBuilder.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Preprocess/AppModelFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace vessa {

namespace {

// What the preparation ran into, and at which step: the step names the alert.
struct StepFailure {
    enum class Step { textModel, matrix } step;
    VessaError error;
};

QString fromNative(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

} // namespace

// Fills in the empty dependencies, apart from the catalogue, which prepare() fetches late, and
// fillTagVectors, which may stay empty. matrixFolder has to be settled before watchedFolders,
// whose default list contains it.
ModelReadiness::ModelReadiness(ModelReadinessDependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    if (!deps_.isInstalled) deps_.isInstalled = [] { return isSoundModelInstalled(); };
    if (!deps_.locate) {
        deps_.locate = [files = appModelFiles()](std::string_view name) { return files.locate(name); };
    }
    if (!deps_.preloadTextModel) deps_.preloadTextModel = [] { return GlapModel::shared().preloadTextModel(); };
    if (!deps_.embedder) deps_.embedder = []() -> TextEmbedder& { return GlapModel::shared(); };
    if (deps_.matrixFolder.isEmpty())
        deps_.matrixFolder = QDir::cleanPath(VessaDirectory::appSupportDirectory() + QStringLiteral("/Models"));
    if (deps_.watchedFolders.isEmpty())
        deps_.watchedFolders = {QDir::cleanPath(VessaDirectory::appSupportDirectory()), deps_.matrixFolder};
    if (!deps_.alert) {
        deps_.alert = [](const QString& title, const QString& message) {
            showSystemAlert(title, AlertStyle::critical, message);
        };
    }
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(deps_.settleMilliseconds);
    connect(&settleTimer_, &QTimer::timeout, this, &ModelReadiness::settle);
    // A future that is already finished, so a caller waiting on preparation() before the model is
    // usable does not hang.
    preparation_ = QtFuture::makeReadyFuture();
}

// The worker is not waited for. It holds its own copies of the dependencies and shares ownership
// of the stop flag, so the flag outlives this object.
ModelReadiness::~ModelReadiness() { stop(); }

// The application object must exist at the first call, because its aboutToQuit signal is connected
// here.
ModelReadiness& ModelReadiness::shared() {
    static ModelReadiness* instance = [] {
        auto* readiness = new ModelReadiness();
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, readiness, &ModelReadiness::stop);
        return readiness;
    }();
    return *instance;
}

QString ModelReadiness::matrixTaskName() { return tr("Preparing UCS categories for audio..."); }

void ModelReadiness::start() {
    if (started_) return;
    started_ = true;
    // Files already in place at launch are whole: they are used without waiting.
    if (deps_.isInstalled()) {
        // Set before becomeUsable(), which emits becameUsable: a slot that asks wasUsableAtStart()
        // gets the right answer.
        usableAtStart_ = true;
        becomeUsable();
        return;
    }
    // The models folder is made so that it can be watched (and found by the user).
    QDir().mkpath(deps_.matrixFolder);
    // Made only when the model was not there at the start; becomeUsable() therefore has to allow
    // for a null watcher. The folder watching below accepts only folders that exist, hence the
    // mkpath first.
    watcher_ = new QFileSystemWatcher(this);
    for (const QString& folder : deps_.watchedFolders)
        if (QFileInfo(folder).isDir()) watcher_->addPath(folder);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { check(); });
}

// Calls during a running settle interval are ignored, as a copy in progress can signal many
// changes. Clearing the snapshot makes the first comparison in settle() fail, so at least one full
// interval passes before the files are used.
void ModelReadiness::check() {
    if (!started_ || usable_ || settleTimer_.isActive()) return;
    if (!deps_.isInstalled()) return;
    lastSnapshot_.clear();
    settle();
}

// With the default 1500 ms, the first call stores a snapshot and starts the timer. If a file has
// grown at 1500 ms, the new snapshot is stored and the timer runs again; if nothing has changed by
// 3000 ms, the model is usable.
void ModelReadiness::settle() {
    if (usable_) return;
    if (!deps_.isInstalled()) {
        lastSnapshot_.clear();
        return;
    }
    // The sizes and times of the model's files, looked at twice a settle interval apart.
    QString snapshot;
    for (std::string_view name :
         {GlapModel::audioWeightsFileName, GlapModel::textWeightsFileName, GlapModel::tokenizerFileName}) {
        const auto file = deps_.locate(name);
        // No timer is started here, so the wait ends until the next check(), which begins with an
        // empty snapshot.
        if (!file) return;
        const QFileInfo info(fromNative(*file));
        // The path is included so that a file found in another place counts as a change even with
        // the same size and time.
        snapshot += info.absoluteFilePath() + u'|' + QString::number(info.size()) + u'|' +
                    QString::number(info.lastModified().toMSecsSinceEpoch()) + u'\n';
    }
    if (snapshot != lastSnapshot_) {
        lastSnapshot_ = snapshot;
        settleTimer_.start();
        return;
    }
    becomeUsable();
}

void ModelReadiness::becomeUsable() {
    // Set before the signal, so slots already see isUsable() as true and further check() or
    // settle() calls return at once. Directly connected slots run before the preparation starts.
    usable_ = true;
    if (watcher_) {
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
    diag::info("The sound model is usable: preparing its resources in the background");
    emit becameUsable();
    prepare();
}

// Only raises the flag and returns. The worker looks at it between steps and at each progress call
// of the matrix build, so a step under way, such as loading the text model, runs to its end.
void ModelReadiness::stop() { stopped_->store(true); }

void ModelReadiness::prepare() {
    // Only now: the catalogue is not loaded for a start that never gets this far.
    if (!deps_.ucs) deps_.ucs = &UCSManager::shared();
    const auto stopped = stopped_;
    const ModelReadinessDependencies deps = deps_;
    const QPointer<ModelReadiness> self(this);
    // The row is updated on the GUI thread; a step that ends resets it.
    const auto post = [self](std::function<void(IndexingProgressState&)> change) {
        if (!self) return;
        QMetaObject::invokeMethod(self.data(), [self, change = std::move(change)] {
            if (self) change(self->progress_);
        }, Qt::QueuedConnection);
    };
    // An empty result means done, stopped or nothing to do; the continuation tells a stop apart by
    // the flag.
    QFuture<std::optional<StepFailure>> work = QtConcurrent::run([deps, stopped, post]() -> std::optional<StepFailure> {
        if (stopped->load()) return std::nullopt;
        // The first text query after launch then finds the tower loaded.
        if (auto loaded = deps.preloadTextModel(); !loaded) return StepFailure{StepFailure::Step::textModel, loaded.error()};
        if (stopped->load()) return std::nullopt;
        const auto sources = UCSMatrixBuilder::sourcesFor(deps.locate, *deps.ucs);
        auto record = UCSMatrixBuilder::fingerprints(sources);
        if (!record) return StepFailure{StepFailure::Step::matrix, record.error()};
        // A matrix already made from these same sources is kept: nothing is built and no row is
        // shown.
        if (UCSMatrixBuilder::isCurrent(deps.matrixFolder, *record)) return std::nullopt;
        const int total = int(deps.ucs->rows().size());
        // The name is set last because an empty name stands for no row; the counts are right by
        // the time it appears. The reset after the build clears the name first for the same
        // reason.
        post([total](IndexingProgressState& row) {
            row.setIndexedFileCount(0);
            row.setTotalFileCount(total);
            row.setCurrentTaskName(matrixTaskName());
        });
        const auto built = UCSMatrixBuilder::build(
            *deps.ucs, deps.embedder(), deps.matrixFolder, sources, [stopped, post](std::size_t done, std::size_t) {
                post([done](IndexingProgressState& row) { row.setIndexedFileCount(int(done)); });
                // False after stop() tells the builder not to go on.
                return !stopped->load();
            });
        // Posted before the result is examined, so the row is also cleared after a failed or
        // stopped build.
        post([](IndexingProgressState& row) {
            row.setCurrentTaskName(QString());
            row.setIndexedFileCount(0);
            row.setTotalFileCount(0);
        });
        if (!built) return StepFailure{StepFailure::Step::matrix, built.error()};
        // The inference reads the new pair from its next asset on.
        deps.ucs->reloadUCSMatrix();
        diag::success("UCS semantic matrix of " + std::to_string(total) + " rows written to " +
                      deps.matrixFolder.toStdString());
        return std::nullopt;
    });
    // The continuations run on this object's thread. The first one returns a future itself, and
    // unwrap() makes the chain wait for it, so preparation_ covers the tag vectors too.
    // preparationFinished is emitted inside the last continuation, just before preparation_ itself
    // finishes.
    preparation_ = work
                       .then(this,
                             [this, stopped](std::optional<StepFailure> failure) -> QFuture<void> {
                                 if (failure) {
                                     report(failure->step == StepFailure::Step::textModel
                                                ? tr("Failed to Load the Sound Model")
                                                : tr("Failed to Prepare UCS Categories"),
                                            failure->error);
                                     // Without a working text tower no tag vector can be made either.
                                     if (failure->step == StepFailure::Step::textModel) return QtFuture::makeReadyFuture();
                                 }
                                 // Also reached after a matrix failure, since tag vectors do not
                                 // depend on the matrix.
                                 if (stopped->load() || !deps_.fillTagVectors) return QtFuture::makeReadyFuture();
                                 return deps_.fillTagVectors().then(this, [this](Result<int> filled) {
                                     if (!filled) report(tr("Failed to Compute Tag Vectors"), filled.error());
                                 });
                             })
                       .unwrap()
                       .then(this, [this] { emit preparationFinished(); });
}

void ModelReadiness::report(const QString& title, const VessaError& error) {
    // Stopped by the quit, or the files went away again: nothing to tell.
    if (error.is(VessaError::Kind::cancelled) || error.is(VessaError::Kind::modelNotInstalled)) {
        diag::warning(title.toStdString() + ": " + error.description());
        return;
    }
    diag::failure(title.toStdString() + ": " + error.description());
    deps_.alert(title, tr("An unexpected error occurred: ") + QString::fromStdString(error.description()));
}

} // namespace vessa
