// Refresh after an external edit: when the preview finds a file's decoded duration off from
// the stored one, the asset's properties and fingerprint are read again and written in place
// (id, tags, links, UCS and text fields stay); an asset that had vectors drops them and waits
// for a new run. Silent for the user throughout.
#include "Services/Library/LibraryManager.h"

#include <cmath>
#include <cstdio>

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/AssetStore.h"
#include "DataModels/AudioAsset.h"
#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

namespace {

// In seconds. A stored 10.00 against a decoded 10.04 is left alone; 10.20 sets off a refresh.
constexpr double durationTolerance = 0.05;

// The default value means that nothing was written; hadVectors counts only when updated is true.
struct Refreshed {
    bool updated = false;
    bool hadVectors = false;
};

struct FileReading {
    AudioData metadata;
    QString fingerprint;
};

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", value);
    return text;
}

} // namespace

// `staleDuration` is the stored length the caller saw. It is compared with the row again inside
// the transaction, so a late or repeated call does not overwrite newer data.
QFuture<void> LibraryManager::refreshAssetAfterExternalModification(int64_t assetId, const QString& path,
                                                                    double staleDuration, double actualDuration) {
    // Durations that are not real lengths describe no edit.
    if (!std::isfinite(staleDuration) || !std::isfinite(actualDuration) || staleDuration < 0 || actualDuration < 0)
        return finishedFuture();
    if (std::fabs(actualDuration - staleDuration) <= durationTolerance) return finishedFuture();

    // The outcome has three layers: an empty optional for an unreadable file, an error for a
    // failed write, and a Refreshed whose updated flag is false when the row no longer called for
    // a change.
    const QFuture<std::optional<Result<Refreshed>>> work =
        QtConcurrent::run(trackWorker([this, assetId, path, staleDuration, actualDuration]() -> std::optional<Result<Refreshed>> {
            const FolderScanner scanner(scannerSeams_);
            auto metadata = scanner.seams().readMetadata(path);
            if (!metadata) return std::nullopt;
            const auto fingerprint = scanner.seams().fingerprint(path);
            if (!fingerprint) return std::nullopt;
            const AudioData& fast = *metadata;
            return pool().write([&](Connection& db) -> Refreshed {
                // Fetched anew because the row may have changed during the file reading. With a
                // stored 12.0 and a decoded 14.5, the first call writes 14.5; a second call still
                // holding 12.0 finds the row 2.5 off and writes nothing.
                auto asset = AssetStore::fetchOne(db, assetId);
                if (!asset) return {};
                // Already refreshed, or changed otherwise since the caller read it.
                if (std::fabs(asset->duration - staleDuration) >= durationTolerance) return {};
                // The caller's decoded length is stored, not the one in the metadata, so the next
                // comparison with the same decoding finds no difference.
                asset->duration = actualDuration;
                asset->format = fast.format;
                asset->sampleRate = fast.sampleRate;
                asset->channels = fast.channels;
                asset->bitrate = fast.bitrate;
                // A reading without a bit depth clears the old value instead of keeping it.
                asset->bitDepth = fast.bitDepth ? std::optional<int64_t>(*fast.bitDepth) : std::nullopt;
                asset->fileSize = fast.fileSize;
                asset->fileHash = QString::fromStdString(*fingerprint);
                Refreshed result{true, false};
                // The old vectors describe the earlier audio. The flag and the vectors change in
                // one transaction, so the row never claims vectors that are gone.
                if (asset->isVectorized) {
                    asset->isVectorized = false;
                    deleteVectors(assetId, db);
                    result.hadVectors = true;
                }
                // No syncFTS is needed: none of the fields set above goes into the full-text rows.
                AssetStore::update(db, *asset);
                return result;
            });
        }));
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    whenFinished(QFuture<void>(work), this, [this, work, done, path, staleDuration, actualDuration] {
        const auto outcome = work.result();
        // The first test is for the optional, the second for the Result inside it. An unreadable
        // file therefore passes without a log line.
        if (outcome && !*outcome)
            diag::warning("Refreshing the metadata of an externally modified file failed: " + outcome->error().description());
        // The order matters: each test makes the next dereference valid.
        if (!outcome || !*outcome || !(*outcome)->updated) {
            done->finish();
            return;
        }
        const bool hadVectors = (*outcome)->hadVectors;
        diag::line("🔄 ", "External edit detected, metadata refreshed: " + QFileInfo(path).fileName().toStdString() + " （" +
                             seconds(staleDuration) + " → " + seconds(actualDuration) + "）" +
                             (hadVectors ? ", vector indexing queued again" : ", it had no vectors: no new embedding"));
        renewDatabaseChangedTrigger();
        notifyFolderTreeChanged();
        if (hadVectors) {
            if (progressState_->isVectorIndexingPaused())
                diag::line("⏸️ ", "Indexing is paused: the file's vectors are computed when indexing resumes");
            else if (seams_.pipeline.startPendingVectorRun)
                runGuarded(seams_.pipeline.startPendingVectorRun, "Vector run");
        }
        // The vector run is not awaited; the future covers the refresh alone.
        done->finish();
    });
    return done->future();
}

} // namespace vessa
