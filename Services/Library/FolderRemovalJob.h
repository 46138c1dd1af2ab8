// FolderRemovalJob: a collection, or a local folder with everything below it, removed as a job
// of the chain. Queuing it stops the running job and holds back the vector run until it ends.
#pragma once

#include <cstdint>
#include <memory>

#include <QPromise>

#include "Services/Library/LibraryJob.h"

namespace vessa {

class FolderRemovalJob : public LibraryJob {
    Q_OBJECT
public:
    FolderRemovalJob(LibraryManager& hub, int64_t folderId);

protected:
    QFuture<void> run() override;

private:
    // The database work (W1-W8), on a worker.
    void remove();
    void end();

    int64_t folderId_;
    std::shared_ptr<QPromise<void>> done_;
};

} // namespace vessa
