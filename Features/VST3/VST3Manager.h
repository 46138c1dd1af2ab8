// The list of installed VST 3 insert effects and the user's chosen one. A scan runs the Lumbra
// scanner as a child process (a plug-in that crashes or hangs takes only Lumbra down) and falls
// back to the host library's in-process scan when Lumbra cannot be started; the result is cached
// with a signature of the bundles, so that a scan of unchanged bundles costs only the signature.
#pragma once

#include "Features/VST3/LumbraResult.h"
#include "Features/VST3/VST3Effect.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vessa {

class Settings;
class VST3RenderEngine;

// What a scan runs and where it keeps its results; tests pass fake scanners and short limits.
struct VST3ManagerOptions {
    QString scannerPath;   // empty: "Lumbra" beside the application's executable
    QStringList folders;   // empty: VST3PluginFolders::folders()
    QString cachePath;     // empty: VST3ScanCache::defaultPath()
    std::chrono::milliseconds idleLimit{20000};
    std::chrono::milliseconds totalLimit{300000};
    std::chrono::milliseconds pollInterval{250};
    Settings* settings = nullptr;        // null: Settings::shared()
    VST3RenderEngine* engine = nullptr;  // null: VST3RenderEngine::shared()
};

class VST3Manager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<VST3Effect> effects READ effects NOTIFY effectsChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(bool hasScannedBefore READ hasScannedBefore NOTIFY hasScannedBeforeChanged)
    Q_PROPERTY(QList<vessa::VST3FailedBundle> failedBundles READ failedBundles NOTIFY failedBundlesChanged)
    Q_PROPERTY(std::optional<vessa::VST3Effect> selectedEffect READ selectedEffect WRITE setSelectedEffect NOTIFY
                   selectedEffectChanged)
public:
    using Options = VST3ManagerOptions;

    // Created on first use on the GUI thread; also installs the preview's plug-in port.
    static VST3Manager& shared();

    explicit VST3Manager(Options options = {}, QObject* parent = nullptr);

    const QList<VST3Effect>& effects() const { return effects_; }
    bool isScanning() const { return isScanning_; }
    bool hasScannedBefore() const { return hasScannedBefore_; }
    // The bundles that crashed or hung the scanner in the scan the list came from.
    const QList<VST3FailedBundle>& failedBundles() const { return failedBundles_; }
    const std::optional<VST3Effect>& selectedEffect() const { return selectedEffect_; }
    // Stores the id ("" for none) in "VST3SelectedEffectID" on every change.
    void setSelectedEffect(const std::optional<VST3Effect>& effect);

    // GUI thread. Refreshes the list; finishes when it is applied. It is finished on return when a
    // scan already runs, and when the cache is complete and current (applied before returning).
    QFuture<void> scan();
    // GUI thread. Scans the failed bundles again and merges what they now give into the list;
    // a full scan when the bundles changed since the cached one. Finished on return when a scan
    // already runs.
    QFuture<void> rescanFailed();
    // GUI thread. Fills an empty list from the cache file, whatever its signature, without scanning.
    void loadCachedEffects();

    const Options& options() const { return options_; }

    // The scanner an app in `appDir` runs: Lumbra beside it (the build folder), else the installed
    // one (PREFIX/libexec/vessa/Lumbra for PREFIX/bin); the path beside it when neither exists,
    // so a failed start names the usual place.
    static QString defaultScannerPath(const QString& appDir);

    // Lumbra's run over the folders, with its limits: nothing when the scanner cannot be started.
    // A run that crashes or hangs on a bundle marks it failed and a new run goes on after it.
    // Any thread but the GUI thread (it blocks until the runs end).
    static std::optional<LumbraResult> runHelperScan(const Options& options);
    // The same over other paths: folders of bundles, or bundles.
    static std::optional<LumbraResult> runHelperScan(const Options& options, const QStringList& paths);
    // The host library's scan in this process, under the engine's lock.
    static QList<VST3Effect> scanEffects(const QStringList& folders, VST3RenderEngine& engine);

signals:
    void effectsChanged();
    void isScanningChanged();
    void hasScannedBeforeChanged();
    void failedBundlesChanged();
    void selectedEffectChanged();

private:
    void apply(QList<VST3Effect> list);
    void setFailedBundles(QList<VST3FailedBundle> failed);
    // Publishes a finished scan's result on the GUI thread.
    void finishScan(LumbraResult result);
    void setScanning(bool scanning);
    void markScanned();
    QString savedSelectionId() const;
    // The cache file's content, parsed again only when the file is another one than last time.
    std::optional<LumbraResult> readCache();

    Options options_;
    struct CacheMemo {
        std::array<int64_t, 7> identity;
        LumbraResult result;
    };
    std::optional<CacheMemo> cacheMemo_;
    QList<VST3Effect> effects_;
    bool isScanning_ = false;
    bool hasScannedBefore_ = false;
    QList<VST3FailedBundle> failedBundles_;
    std::optional<VST3Effect> selectedEffect_;
};

// Points the preview's plug-in port at this manager's selection and the shared render engine.
void installPluginEffectPort(VST3Manager& manager);

} // namespace vessa
