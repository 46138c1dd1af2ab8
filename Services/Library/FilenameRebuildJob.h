// FilenameRebuildJob: the rebuild of the file-name search index, beside the chain.
// fts_fileNameSearch is refilled for the whole library in pages of 1000 assets (keyset
// pagination by id), the text columns of fts_audioAsset refreshed on the way, and the
// "filenameSearchRebuildRequired" flag cleared at the end. Its progress is shown by the hub's
// FilenameSearchMigrationState, not by the progress row.
#pragma once

#include <memory>

#include <QPromise>

#include "Extensions/VessaError.h"
#include "Services/Library/LibraryJob.h"

namespace vessa {

class FilenameRebuildJob : public LibraryJob {
    Q_OBJECT
public:
    explicit FilenameRebuildJob(LibraryManager& hub);
    // The rebuild's outcome; finishes with the job.
    QFuture<Result<void>> result() const { return result_->future(); }

protected:
    QFuture<void> run() override;
    void publish(const LibraryJobProgress& progress) override;

private:
    void rebuild(qint64 total);
    void end(Result<void> outcome);

    std::shared_ptr<QPromise<Result<void>>> result_;
    QString checkpoint_;
};

} // namespace vessa
