// The inspector's writes into audio files: one file from the record being edited, or every
// target from its stored record, each on a worker so the window stays live. The user's edits are
// stored before any file is touched, and every file goes through the hub's noted write-back, so
// a crash mid-write loses neither the edits nor the asset.
#include "Features/Inspector/InspectorModel.h"

#include "DataModels/AssetStore.h"
#include "DataModels/FolderBookmarks.h"
#include "Extensions/Bookmark.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Helper/ToastManager.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"
#include "Services/Metadata/SafeMetadataWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace vessa {

namespace {

// Gives text for the failure report only; the fallback wording is not a path and must not be
// opened.
QString pathOf(const SearchResultFile& file) {
    return file.absoluteURL ? file.absoluteURL->toLocalFile() : QStringLiteral("Path unavailable");
}

} // namespace

QString InspectorModel::sourceFolderAccessDeniedText() {
    return QStringLiteral("Cannot access the source folder of this audio file. The folder may have been moved or its "
                          "permissions changed. Please try re-adding the folder to your library.");
}

// Builds the alert text: a summary line, a blank line, then name, path and reason for each
// failure, with a blank line between entries. Three successes and one failure start with "3 files
// written. 1 file failed."
QString InspectorModel::metadataWriteFailureMessage(int successCount, const std::vector<MetadataWriteFailure>& failures) {
    const int failed = int(failures.size());
    QStringList lines{(successCount == 1 ? tr("%n file written.", nullptr, successCount)
                                         : tr("%n files written.", nullptr, successCount)) +
                          u' ' + (failed == 1 ? tr("%n file failed.", nullptr, failed) : tr("%n files failed.", nullptr, failed)),
                      QString()};
    for (const MetadataWriteFailure& failure : failures) lines << failure.fileName << failure.path << failure.reason << QString();
    // Each entry ends in an empty line, so the last one is trimmed off.
    return lines.join(u'\n').trimmed();
}

void InspectorModel::setWritingToFile(bool writing) {
    if (isWritingToFile_ == writing) return;
    isWritingToFile_ = writing;
    emit stateChanged();
}

// Both callers run this on a worker thread, so it takes the record and the file as arguments
// instead of reading dbRecord_ and file_, which the window may change meanwhile.
Result<void> InspectorModel::writeMetadata(const AudioAsset& record, const SearchResultFile& file) const {
    const auto denied = [] { return std::unexpected(VessaError::io(sourceFolderAccessDeniedText().toStdString())); };
    // An injected resolver takes precedence over the regular bookmark lookup. A bookmark that does
    // not resolve ends the write before the file's path is used, with the same error as a missing
    // or non-local URL.
    const std::optional<QString> root =
        deps_.resolveBookmark ? deps_.resolveBookmark(file.bookmarkData) : resolveRegularURL(file.bookmarkData, pool());
    if (!root) return denied();
    if (!file.absoluteURL || !file.absoluteURL->isLocalFile()) return denied();
    const std::filesystem::path path(QFile::encodeName(file.absoluteURL->toLocalFile()).toStdString());
    auto written = library().writeMetadataIntoFile(file.id, record, path);
    // Only success or the error is passed on; the value the library returns on success is not
    // needed by the callers.
    if (!written) return std::unexpected(written.error());
    return {};
}

// Saves the shown record, then writes it into its file on a worker and reports the outcome by
// toast or alert. The future finishes after either outcome and carries no error.
QFuture<void> InspectorModel::saveAndWriteToFile() {
    if (isWritingToFile_ || !dbRecord_ || !file_) return finishedFuture();
    // Raised before the save starts, so a second call returns at the guard above until the last
    // continuation lowers it.
    setWritingToFile(true);
    // Copies, because another file may be shown by the time the save has finished; the metadata
    // must go to the file that was current when the write was asked for.
    const AudioAsset record = *dbRecord_;
    SearchResultFile file = *file_;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The edits are stored first (with a rename, when the name was edited), so a crash while the
    // file is rewritten cannot lose them; the file is then written under the name the library holds.
    saveRecord().then(this, [this, done, record, file]() mutable {
        const int64_t id = file.id;
        QtConcurrent::run([this, record, file, id]() mutable -> Result<void> {
            // The name is read back because the save may have renamed the file, in which case the
            // URL copied earlier points to the old name. If the read fails or finds no name, the
            // record and the file are used as they were.
            const auto stored = pool().read([id](Connection& db) { return AssetStore::fileNameOf(db, id); });
            AudioAsset written = record;
            if (stored && *stored && file.absoluteURL && file.absoluteURL->isLocalFile()) {
                const QString name = **stored;
                // With /a/old.wav in the copy and new.wav in the library, the path becomes
                // /a/new.wav. A name containing a slash would lead to another directory, so it
                // leaves the path alone.
                if (name != file.fileName && !name.contains(u'/')) {
                    const QString directory = QFileInfo(file.absoluteURL->toLocalFile()).path();
                    file.absoluteURL = QUrl::fromLocalFile(directory + u'/' + name);
                    file.fileName = name;
                }
                written.fileName = name;
            }
            return writeMetadata(written, file);
        }).then(this, [this, done](Result<void> written) {
            if (written) ToastManager::shared().show(QStringLiteral("Metadata successfully written to file."), 3);
            else
                showSystemAlert(QStringLiteral("Write Failed"), AlertStyle::critical,
                                QStringLiteral("Could not write metadata to file: ") +
                                    QString::fromStdString(written.error().description()));
            // Runs on success and failure alike; if the flag stayed raised, both write methods
            // would refuse later calls.
            setWritingToFile(false);
            done->finish();
        });
    });
    return done->future();
}

// Stores the pending drafts, loads the targets' records and then writes the files one after
// another on a single worker. Failures are collected and shown in one alert at the end.
QFuture<void> InspectorModel::saveAndWriteToFiles() {
    const auto targets = targetAssetIDs();
    // Must come before the flag is raised: saveAndWriteToFile checks the same flag and would
    // otherwise return without writing.
    if (targets.size() < 2) return saveAndWriteToFile();
    if (isWritingToFile_) return finishedFuture();
    // Set before the drafts are stored, so a second press meanwhile does nothing.
    setWritingToFile(true);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Every exit after this point goes through here, so the flag is lowered and the promise
    // finished together.
    const auto finish = [this, done] {
        setWritingToFile(false);
        done->finish();
    };
    savePendingBatchDraftValues().then(this, [this, targets, finish](bool saved) {
        // The files are written from the stored records, which would lack the user's edits if the
        // drafts were not saved, so no file is touched then.
        if (!saved) {
            finish();
            return;
        }
        // Taken after the drafts are stored, while the targets date from the start. A target
        // deselected in between has no row here and is reported as a failure in the loop.
        auto rows = selectedResultFilesById();
        fetchAudioAssetsById(targets).then(this, [this, targets, rows = std::move(rows), finish](Result<std::map<int64_t, AudioAsset>> records) {
            // If the records cannot be loaded at all, the whole run ends before the first file; a
            // single absent record is handled per target below.
            if (!records) {
                showSystemAlert(QStringLiteral("Failed to Load File"), AlertStyle::critical,
                                LibraryOps::unexpectedError(records.error().description()));
                finish();
                return;
            }
            // The worker gets its own copies of the targets, rows and records, so changes to the
            // selection do not affect a run in progress.
            QtConcurrent::run([this, targets, rows, records = std::move(*records)] {
                std::vector<MetadataWriteFailure> failures;
                // A failing target does not stop the ones after it. Each target adds at most one
                // failure, which lets the success count be a subtraction: 5 targets with 2
                // failures means 3 files written.
                for (int64_t id : targets) {
                    const auto row = rows.find(id);
                    const auto record = records.find(id);
                    if (row == rows.end()) {
                        // Without a row there is no path to show. The name comes from the record
                        // if one was loaded, otherwise it is made from the id, as in "Asset #12".
                        failures.push_back({record != records.end() ? record->second.fileName : QStringLiteral("Asset #%1").arg(id),
                                            QStringLiteral("Path unavailable"),
                                            QStringLiteral("Could not resolve the file location from the current selection.")});
                    } else if (record == records.end()) {
                        failures.push_back({row->second.fileName, pathOf(row->second),
                                            QStringLiteral("Could not load the database record for this file.")});
                    } else if (auto written = writeMetadata(record->second, row->second); !written) {
                        failures.push_back({row->second.fileName, pathOf(row->second), QString::fromStdString(written.error().description())});
                    }
                }
                return failures;
            }).then(this, [targets, finish](std::vector<MetadataWriteFailure> failures) {
                if (!failures.empty())
                    showSystemAlert(QStringLiteral("Write Failed"), AlertStyle::critical,
                                    metadataWriteFailureMessage(static_cast<int>(targets.size() - failures.size()), failures));
                else
                    ToastManager::shared().show(targets.size() == 1
                                                    ? tr("Metadata successfully written to file.")
                                                    : tr("Metadata successfully written to %n files.", nullptr, int(targets.size())),
                                                3);
                finish();
            });
        });
    });
    return done->future();
}

} // namespace vessa
