/*
 * Keeps the list of effects, the failed bundles, the chosen effect and the scan flags, and signals
 * their changes. scan and rescanFailed check the bundle signature and the cache on the calling
 * thread and send only real scanning to the pool. The pool work gets copies of the options and the
 * cached result, not the manager's fields. Its result returns through a continuation bound to the
 * manager, so finishScan and apply change the fields on the manager's own thread; they have no
 * lock and depend on that. isScanning_ keeps scans from overlapping.
 */
#include "Features/VST3/VST3Manager.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Features/VST3/PluginEffectPort.h"
#include "Features/VST3/VST3PluginFolders.h"
#include "Features/VST3/VST3RenderEngine.h"
#include "Features/VST3/VST3ScanCache.h"
#include "Features/VST3/VST3Signature.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>

#include <sys/stat.h>

namespace vessa {

namespace {

// Runs once, at construction, so later code can dereference settings and engine without a null
// check. An empty folder list is replaced by the standard one and so cannot mean "scan nothing".
VST3Manager::Options resolved(VST3Manager::Options options) {
    if (options.scannerPath.isEmpty())
        options.scannerPath = VST3Manager::defaultScannerPath(QCoreApplication::applicationDirPath());
    if (options.folders.isEmpty()) options.folders = VST3PluginFolders::folders();
    if (options.cachePath.isEmpty()) options.cachePath = VST3ScanCache::defaultPath();
    if (!options.settings) options.settings = &Settings::shared();
    if (!options.engine) options.engine = &VST3RenderEngine::shared();
    return options;
}

// What tells one version of a file from the next: the cache is replaced by renaming a new file
// into place, which changes the inode and the times.
std::optional<std::array<int64_t, 7>> fileIdentity(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return std::array<int64_t, 7>{int64_t(info.st_dev),     int64_t(info.st_ino),      int64_t(info.st_size),
                                  info.st_mtim.tv_sec,      info.st_mtim.tv_nsec,      info.st_ctim.tv_sec,
                                  info.st_ctim.tv_nsec};
}

// A scan of changed bundles (or without a usable cache), on a pool thread: Lumbra, or the
// in-process scan when it cannot be started; the result is cached under `signature`.
LumbraResult runScan(const VST3Manager::Options& options, const QString& signature) {
    LumbraResult result;
    if (auto run = VST3Manager::runHelperScan(options)) {
        result = std::move(*run);
        // An unfinished result is still written below: loadCachedEffects can show it, while scan()
        // accepts only a complete one and starts over.
        if (!result.complete)
            diag::warning(QStringLiteral("VST3 scan did not finish: %1 effect(s) found and cached; a later rescan can "
                                         "complete the list")
                              .arg(result.effects.size())
                              .toStdString());
    } else {
        diag::warning("VST3 scan falls back to the in-process scan");
        // This path reports no failed bundles, and it holds the engine's lock, so renders wait
        // until it ends.
        result.effects = VST3Manager::scanEffects(options.folders, *options.engine);
        result.complete = true;
    }
    // The signature was taken before the scan began. A bundle that changes meanwhile leaves a
    // mismatch, so the next scan() runs again instead of accepting this result.
    result.signature = signature;
    VST3ScanCache(options.cachePath).write(result);
    return result;
}

} // namespace

QString VST3Manager::defaultScannerPath(const QString& appDir) {
    const QDir dir(appDir);
    const QString beside = dir.filePath(QStringLiteral("Lumbra"));
    if (QFileInfo::exists(beside)) return beside;
    // For /usr/bin, cleanPath turns /usr/bin/../libexec/vessa/Lumbra into
    // /usr/libexec/vessa/Lumbra by text alone, without resolving symbolic links.
    const QString installed = QDir::cleanPath(dir.filePath(QStringLiteral("../libexec/vessa/Lumbra")));
    if (QFileInfo::exists(installed)) return installed;
    return beside;
}

VST3Manager& VST3Manager::shared() {
    // Never deleted: the port installed here keeps a reference to the manager. The static
    // initializer also makes sure that the installation happens once.
    static auto* manager = [] {
        auto* created = new VST3Manager;
        installPluginEffectPort(*created);
        return created;
    }();
    return *manager;
}

VST3Manager::VST3Manager(Options options, QObject* parent) : QObject(parent), options_(resolved(std::move(options))) {}

void VST3Manager::setSelectedEffect(const std::optional<VST3Effect>& effect) {
    // Compares the whole value, not just the id, so the same effect with a new name still counts
    // as a change. The signal goes out last, when the field and the setting have both been
    // updated.
    const bool changed = selectedEffect_ != effect;
    selectedEffect_ = effect;
    (void)options_.settings->set(SettingsKeys::vst3SelectedEffectID, effect ? effect->id : QString());
    if (changed) emit selectedEffectChanged();
}

QString VST3Manager::savedSelectionId() const {
    return options_.settings->get(SettingsKeys::vst3SelectedEffectID);
}

void VST3Manager::setScanning(bool scanning) {
    if (isScanning_ == scanning) return;
    isScanning_ = scanning;
    emit isScanningChanged();
}

void VST3Manager::markScanned() {
    if (hasScannedBefore_) return;
    hasScannedBefore_ = true;
    emit hasScannedBeforeChanged();
}

QFuture<void> VST3Manager::scan() {
    if (isScanning_) return QtFuture::makeReadyFuture();
    // Set before the cache lookup, so a cached answer also shows as a short scan, and a slot that
    // calls scan() again while results are published returns at once.
    setScanning(true);
    // Unchanged bundles are answered here: the signature (a few stat calls on local folders) and
    // one small cache read cost less than the hand-offs to a pool thread and back.
    const QString signature = directorySignature(options_.folders);
    if (auto cached = readCache(); cached && cached->complete && cached->signature == signature) {
        finishScan(std::move(*cached));
        return QtFuture::makeReadyFuture();
    }
    return QtConcurrent::run([options = options_, signature] { return runScan(options, signature); })
        .then(this, [this](LumbraResult result) { finishScan(std::move(result)); });
}

QFuture<void> VST3Manager::rescanFailed() {
    if (isScanning_) return QtFuture::makeReadyFuture();
    const QString signature = directorySignature(options_.folders);
    auto cached = readCache();
    // Changed bundles (or no current list to merge into) need the whole scan, which retries all.
    if (!cached || !cached->complete || cached->signature != signature || cached->failed.isEmpty()) return scan();
    // Must stay below the fallback to scan(), which would see the flag, return a finished future
    // and scan nothing.
    setScanning(true);
    return QtConcurrent::run([options = options_, cached = std::move(*cached)]() mutable {
               QStringList retried;
               for (const VST3FailedBundle& bundle : cached.failed) retried << bundle.bundlePath;
               const auto run = VST3Manager::runHelperScan(options, retried);
               // Without the scanner the known-bad bundles are not tried in this process: they may
               // take the app down. A retry that ended before naming a bundle changes nothing.
               if (!run || !run->complete) return cached;
               // The old effects of retried bundles are left out before the new ones are added, so
               // none appears twice. With A and B listed and C failed, a good retry gives A, B and
               // C's effects.
               const QSet<QString> replaced(retried.begin(), retried.end());
               // Only bundles that failed again stay in the failed list. The old signature still
               // holds because it was compared with the folders before the retry.
               LumbraResult merged{{}, cached.signature, true, run->failed};
               for (const VST3Effect& effect : cached.effects)
                   if (!replaced.contains(effect.bundlePath)) merged.effects << effect;
               merged.effects += run->effects;
               VST3ScanCache(options.cachePath).write(merged);
               return merged;
           })
        .then(this, [this](LumbraResult result) { finishScan(std::move(result)); });
}

// The scanning flag falls last, so whoever waits for isScanningChanged finds the failed bundles
// and the effects already in place.
void VST3Manager::finishScan(LumbraResult result) {
    markScanned();
    setFailedBundles(std::move(result.failed));
    apply(std::move(result.effects));
    setScanning(false);
}

void VST3Manager::setFailedBundles(QList<VST3FailedBundle> failed) {
    if (failedBundles_ == failed) return;
    failedBundles_ = std::move(failed);
    emit failedBundlesChanged();
}

std::optional<LumbraResult> VST3Manager::readCache() {
    // Taken before the read: if the file is replaced in between, the new content is remembered
    // under the old identity and simply read again next time. The other order could keep old
    // content under the new identity.
    const auto identity = fileIdentity(options_.cachePath);
    if (!identity) return std::nullopt;
    if (cacheMemo_ && cacheMemo_->identity == *identity) return cacheMemo_->result;
    auto cached = VST3ScanCache(options_.cachePath).read();
    if (cached) cacheMemo_ = CacheMemo{*identity, *cached};
    else cacheMemo_.reset();
    return cached;
}

void VST3Manager::loadCachedEffects() {
    // Never overwrites a list already filled or interferes with a running scan. Incomplete cache
    // content is accepted here too.
    if (!effects_.isEmpty() || isScanning_) return;
    auto cached = readCache();
    if (!cached) return;
    markScanned();
    setFailedBundles(std::move(cached->failed));
    apply(std::move(cached->effects));
}

void VST3Manager::apply(QList<VST3Effect> list) {
    // Building an ICU collator costs more than a cached scan: keep one per locale.
    static QCollator collator;
    // Shared by all managers and not locked, so apply must stay on one thread.
    static QString collatorLocale;
    if (const QLocale locale; collatorLocale.isNull() || locale.name() != collatorLocale) {
        collator = QCollator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collatorLocale = locale.name();
    }
    // Names that differ only in case, such as "Delay" and "delay", compare equal; the stable sort
    // keeps them in the scanner's order.
    std::stable_sort(list.begin(), list.end(),
                     [&](const VST3Effect& a, const VST3Effect& b) { return collator.compare(a.name, b.name) < 0; });
    effects_ = std::move(list);
    emit effectsChanged();

    const QString savedId = savedSelectionId();
    // Compares all fields. If a rescan changed the name or vendor, this fails and the id lookup
    // below swaps in the new value.
    if (selectedEffect_ && effects_.contains(*selectedEffect_)) return;
    if (!savedId.isEmpty()) {
        const auto found = std::find_if(effects_.begin(), effects_.end(), [&](const VST3Effect& e) { return e.id == savedId; });
        if (found != effects_.end()) {
            setSelectedEffect(*found);
            return;
        }
    }
    // This also empties the saved id. When nothing was selected, a saved id that is not in the
    // list stays stored, so a later scan can still restore it.
    if (selectedEffect_) setSelectedEffect(std::nullopt);
}

void installPluginEffectPort(VST3Manager& manager) {
    // The selection is read at each call, not at installation. The manager is held by reference
    // and must outlive the port.
    PluginEffectPort::install([&manager] { return manager.selectedEffect(); },
                              [engine = manager.options().engine](const PcmBuffer& region, const VST3Effect& effect,
                                                                  bool includeTail) {
                                  return engine->render(region, effect, includeTail);
                              });
}

} // namespace vessa
