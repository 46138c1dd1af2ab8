// Bounce: the range is exported with the armed effect into the clip folder, moved (never over
// another file) into a local folder of the library and imported there; for a collection it goes
// into the source file's own folder and the new asset is linked to the collection. The job
// captures the file and the buffer when it starts, so a change of file meanwhile cannot pair a
// new asset id with an old clip.
#include "Features/Waveform/WaveformView.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/FileOps.h"
#include "Features/Waveform/AudioExportManager.h"
#include "Features/Waveform/ClipName.h"
#include "Features/Waveform/SliceNameDialog.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/JobChain.h"
#include "Services/Library/LibraryManager.h"

#include <QDir>
#include <QFileInfo>

namespace vessa {

struct WaveformView::BounceJob {
    SearchResultFile file;
    RawAudioBufferData buffer;
    RangeMath::TimeRange range;
    int64_t targetId = 0;
    bool collection = false;
    QString name;
};

namespace {

void failureAlert(const QString& description) {
    showSystemAlert(QObject::tr("Failed to Export Clip"), AlertStyle::critical,
                    QObject::tr("An unexpected error occurred: ") + description);
}

// Moves the clip into `folder` under its own name, or "Name 2.wav", "Name 3.wav"... when taken.
// Never replaces a file: the rename itself refuses to.
Result<QString> moveIntoFolder(const QString& clip, const QString& folder) {
    const QFileInfo info(clip);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? info.fileName() : QStringLiteral("%1 %2%3").arg(base).arg(n).arg(suffix);
        const QString destination = QDir(folder).filePath(name);
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) continue;
        auto moved = FileOps::moveFile(clip, destination);
        if (moved) return destination;
        // Taken between the test and the rename: try the next name; anything else fails.
        if (!QFileInfo::exists(destination)) return std::unexpected(moved.error());
    }
    return std::unexpected(VessaError::io("No free file name was found in the target folder."));
}

} // namespace

void WaveformView::chooseBounceTarget(RangeMath::TimeRange range, int64_t targetId, bool isCollection) {
    if (!file_) return;
    pendingSliceName_ = constructClipName(file_->displayName(), range.first, range.second);
    pendingSliceTargetID_ = targetId;
    pendingSliceRange_ = range;
    isTargetCollection_ = isCollection;
    if (!sliceNameDialog_) {
        sliceNameDialog_ = new SliceNameDialog(this);
        connect(sliceNameDialog_, &SliceNameDialog::exportRequested, this, &WaveformView::exportSlice);
        connect(sliceNameDialog_, &SliceNameDialog::cancelRequested, this, &WaveformView::cancelSliceName);
    }
    sliceNameDialog_->setName(pendingSliceName_);
    sliceNameDialog_->open();
}

void WaveformView::cancelSliceName() {
    pendingSliceTargetID_.reset();
    pendingSliceRange_.reset();
}

void WaveformView::exportSlice(const QString& name) {
    pendingSliceName_ = name;
    if (!pendingSliceTargetID_ || !pendingSliceRange_) return;
    if (!file_ || !rawAudioBuffer_) return endBounce();
    runBounce(std::make_shared<BounceJob>(
        BounceJob{*file_, *rawAudioBuffer_, *pendingSliceRange_, *pendingSliceTargetID_, isTargetCollection_, name}));
}

void WaveformView::endBounce() { emit bounceFinished(); }

void WaveformView::runBounce(const std::shared_ptr<BounceJob>& job) {
    LibraryManager* library = services_.library ? services_.library : &LibraryManager::shared();
    AudioExportManager* exporter = services_.exporter ? services_.exporter : &AudioExportManager::shared();
    // The name passes the clip name's safety rule: an empty field gives the default name.
    const ClipRequest request{job->file.displayName(), job->buffer, job->range.first, job->range.second, job->name};

    // Export, then resolve the folder, then move and import into it.
    auto exportInto = [this, library, exporter, request, job](int64_t folderId) {
        const QFuture<std::optional<QString>> clip = exporter->exportClip(request);
        whenFinished(QFuture<void>(clip), this, [this, library, job, clip, folderId] {
            const std::optional<QString> clipPath = clip.result();
            if (!clipPath) {
                if (!job->collection) diag::failure("Bounce: no temporary clip was made");
                return endBounce();
            }
            const auto location = library->resolveFolderLocation(folderId);
            whenFinished(QFuture<void>(location), this, [this, job, location, clipPath, folderId] {
                const auto resolved = location.result();
                if (!resolved) {
                    failureAlert(QString::fromStdString(resolved.error().description()));
                    return endBounce();
                }
                if (!*resolved) {
                    if (!job->collection) diag::failure("Bounce: the target folder's location cannot be resolved");
                    return endBounce();
                }
                bounceMoved(job, *clipPath, (*resolved)->url, folderId);
            });
        });
    };

    if (!job->collection) return exportInto(job->targetId);
    const auto source = library->localFolderOfAsset(job->file.id);
    whenFinished(QFuture<void>(source), this, [this, source, exportInto] {
        const auto folder = source.result();
        if (!folder || !*folder) {
            diag::failure("Bounce: no local folder of the source file found");
            return endBounce();
        }
        exportInto(**folder);
    });
}

void WaveformView::bounceMoved(const std::shared_ptr<BounceJob>& job, const QString& clipPath,
                               const QString& folderPath, int64_t importFolder) {
    const auto moved = moveIntoFolder(clipPath, folderPath);
    if (!moved) {
        failureAlert(QString::fromStdString(moved.error().description()));
        return endBounce();
    }
    LibraryManager* library = services_.library ? services_.library : &LibraryManager::shared();
    if (!job->collection) diag::success("Bounce: clip exported to " + moved->toStdString());
    const auto imported = library->addSingleLocalFile(*moved, importFolder, true);
    whenFinished(QFuture<void>(imported), this, [this, library, job, imported] {
        const std::optional<qint64> asset = imported.resultCount() > 0 ? imported.result() : std::nullopt;
        if (job->collection && asset) {
            library->addAssetsToCollection({*asset}, job->targetId);
            diag::success("Bounce: clip exported, file created and linked to the collection");
        }
        endBounce();
    });
}

} // namespace vessa
