// ModelReadiness: notices when the sound model becomes usable (at launch, or when its files
// appear in the user's models folder while the app runs) and then, once, in the background, makes
// what the model features need beside the weights: the text tower is loaded, the UCS semantic
// matrix is computed when it is missing or was made from other files, and tags created while the
// model was missing get their vectors. The matrix job's progress is published in its own
// IndexingProgressState, which the sidebar shows as a status row. A failure is reported once
// (one alert) and left for the next start. Core only; GUI thread, the work runs on a worker.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Library/LibraryState.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace vessa {

class TextEmbedder;
class UCSManager;

struct ModelReadinessDependencies {
    // Empty members take the process's shared objects.
    std::function<bool()> isInstalled;               // isSoundModelInstalled()
    GlapModel::Locator locate;                       // where the shared model finds its files
    std::function<Result<void>()> preloadTextModel;  // GlapModel::shared().preloadTextModel()
    std::function<TextEmbedder&()> embedder;         // GlapModel::shared()
    const UCSManager* ucs = nullptr;                 // UCSManager::shared()
    QString matrixFolder;                            // the user's models folder
    QStringList watchedFolders;                      // the support folder and its Models/
    // Gives vectors to the tags made without the model; empty fills none. The tag store sits above
    // the library, so the application passes it in (setTagVectorFiller on the shared instance).
    std::function<QFuture<Result<int>>()> fillTagVectors;
    // Shows a failure (title, message); empty: the critical system alert.
    std::function<void(const QString& title, const QString& message)> alert;
    // How long the model's files must stay unchanged before they are used: a copy in progress is
    // not loaded half-written.
    int settleMilliseconds = 1500;
};

class ModelReadiness : public QObject {
    Q_OBJECT
public:
    explicit ModelReadiness(ModelReadinessDependencies dependencies = {}, QObject* parent = nullptr);
    ~ModelReadiness() override;

    // The process's instance, created on first use on the GUI thread and never freed.
    static ModelReadiness& shared();
    // What fills the tags' missing vectors (see ModelReadinessDependencies::fillTagVectors);
    // set before start().
    void setTagVectorFiller(std::function<QFuture<Result<int>>()> fill) { deps_.fillTagVectors = std::move(fill); }

    // Looks now and from then on watches the models folder. Once; later calls do nothing.
    void start();
    // Looks again (also when the app comes back to the front).
    void check();
    // Stops the background work between two steps (the quit); nothing half-written is kept.
    void stop();

    bool isUsable() const { return usable_; }
    // The model was usable at the first look.
    bool wasUsableAtStart() const { return usableAtStart_; }
    // The matrix job's row: task name, rows done of total; empty task name when nothing runs.
    IndexingProgressState* progressState() { return &progress_; }
    // Finishes when the work started by the model becoming usable is over (at once before).
    QFuture<void> preparation() const { return preparation_; }

    static QString matrixTaskName();

signals:
    // The model became usable: at most once per instance, on the GUI thread.
    void becameUsable();
    void preparationFinished();

private:
    void becomeUsable();
    void prepare();
    void settle();
    void report(const QString& title, const VessaError& error);

    ModelReadinessDependencies deps_;
    IndexingProgressState progress_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer settleTimer_;
    QString lastSnapshot_;
    bool started_ = false;
    bool usable_ = false;
    bool usableAtStart_ = false;
    std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> preparation_;
};

} // namespace vessa
