#include "Features/VST3/VST3Manager.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/Settings.h"
#include "Features/Effects/EffectChoice.h"
#include "Features/VST3/VST3PluginFolders.h"
#include "Features/VST3/VST3RenderEngine.h"
#include "Features/VST3/VST3ScanCache.h"
#include "Features/VST3/VST3Signature.h"

#include <QCollator>
#include <QLocale>
#include <QCoreApplication>
#include <QDir>
#include <QtConcurrent>

#include <algorithm>

namespace vessa {

namespace {

const QString kSelectedEffectKey = QStringLiteral("VST3SelectedEffectID");

VST3Manager::Options resolved(VST3Manager::Options options) {
    if (options.scannerPath.isEmpty())
        options.scannerPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Lumbra"));
    if (options.folders.isEmpty()) options.folders = VST3PluginFolders::folders();
    if (options.cachePath.isEmpty()) options.cachePath = VST3ScanCache::defaultPath();
    if (!options.settings) options.settings = &Settings::shared();
    if (!options.engine) options.engine = &VST3RenderEngine::shared();
    return options;
}

struct ScanOutcome {
    LumbraResult result;
    bool fromCache = false;
};

// Everything of a scan that touches files or processes, on a pool thread.
ScanOutcome runScan(const VST3Manager::Options& options) {
    ScanOutcome outcome;
    const QString signature = directorySignature(options.folders);
    const VST3ScanCache cache(options.cachePath);
    if (auto cached = cache.read(); cached && cached->complete && cached->signature == signature) {
        outcome.result = std::move(*cached);
        outcome.fromCache = true;
        return outcome;
    }
    if (auto run = VST3Manager::runHelperScan(options)) {
        outcome.result = std::move(*run);
        if (!outcome.result.complete)
            diag::warning(QStringLiteral("VST3 scan did not finish: %1 effect(s) found and cached; a later rescan can "
                                         "complete the list")
                              .arg(outcome.result.effects.size())
                              .toStdString());
    } else {
        outcome.result.effects = VST3Manager::scanEffects(options.folders, *options.engine);
        outcome.result.complete = true;
    }
    outcome.result.signature = signature;
    cache.write(outcome.result);
    return outcome;
}

} // namespace

VST3Manager& VST3Manager::shared() {
    static auto* manager = [] {
        auto* created = new VST3Manager;
        installPluginEffectPort(*created);
        return created;
    }();
    return *manager;
}

VST3Manager::VST3Manager(Options options, QObject* parent) : QObject(parent), options_(resolved(std::move(options))) {}

void VST3Manager::setSelectedEffect(const std::optional<VST3Effect>& effect) {
    const bool changed = selectedEffect_ != effect;
    selectedEffect_ = effect;
    (void)options_.settings->setValue(kSelectedEffectKey, effect ? effect->id : QString());
    if (changed) emit selectedEffectChanged();
}

QString VST3Manager::savedSelectionId() const {
    return options_.settings->stringValue(kSelectedEffectKey).value_or(QString());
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
    setScanning(true);
    return QtConcurrent::run([options = options_] { return runScan(options); })
        .then(this, [this](ScanOutcome outcome) {
            markScanned();
            apply(std::move(outcome.result.effects));
            setScanning(false);
        });
}

void VST3Manager::loadCachedEffects() {
    if (!effects_.isEmpty() || isScanning_) return;
    auto cached = VST3ScanCache(options_.cachePath).read();
    if (!cached) return;
    markScanned();
    apply(std::move(cached->effects));
}

void VST3Manager::apply(QList<VST3Effect> list) {
    // Building an ICU collator costs more than a cached scan: keep one per locale.
    static QCollator collator;
    static QString collatorLocale;
    if (const QLocale locale; collatorLocale.isNull() || locale.name() != collatorLocale) {
        collator = QCollator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collatorLocale = locale.name();
    }
    std::stable_sort(list.begin(), list.end(),
                     [&](const VST3Effect& a, const VST3Effect& b) { return collator.compare(a.name, b.name) < 0; });
    effects_ = std::move(list);
    emit effectsChanged();

    const QString savedId = savedSelectionId();
    if (selectedEffect_ && effects_.contains(*selectedEffect_)) return;
    if (!savedId.isEmpty()) {
        const auto found = std::find_if(effects_.begin(), effects_.end(), [&](const VST3Effect& e) { return e.id == savedId; });
        if (found != effects_.end()) {
            setSelectedEffect(*found);
            return;
        }
    }
    if (selectedEffect_) setSelectedEffect(std::nullopt);
}

void installPluginEffectPort(VST3Manager& manager) {
    PluginEffectPort::install([&manager] { return manager.selectedEffect(); },
                              [engine = manager.options().engine](const PcmBuffer& region, const VST3Effect& effect,
                                                                  bool includeTail) {
                                  return engine->render(region, effect, includeTail);
                              });
}

} // namespace vessa
