// BatchFileOperationJob: a batch write-back over a sidebar scope as a job of the chain: the
// library's tags into the files, the UCS description into the bext chunk of WAVs, or the files
// renamed after their UCS fields. The scope is read and confirmed first; then one file at a time,
// and a file that cannot be handled becomes a skip or a failure of the summary, never a stop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QPromise>

#include "DataModels/SidebarNavigation.h"
#include "Services/Library/BatchFileOperation.h"
#include "Services/Library/LibraryJob.h"

namespace vessa {

class BatchFileOperationJob : public LibraryJob {
    Q_OBJECT
public:
    BatchFileOperationJob(LibraryManager& hub, BatchFileOperation op, SidebarNavigation scope);

protected:
    QFuture<void> run() override;

private:
    void confirm(std::vector<int64_t> ids, const QString& scopeName);
    void process(std::vector<int64_t> ids);

    BatchFileOperation op_;
    SidebarNavigation scope_;
    std::shared_ptr<QPromise<void>> done_;
};

} // namespace vessa
