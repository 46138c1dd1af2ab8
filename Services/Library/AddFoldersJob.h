// AddFoldersJob: the folders the picker gave, as one job of the chain that finds or creates each
// folder's root row and scans it, then hands over to the vector indexer when assets wait.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <QPromise>

#include <QString>

#include "Services/Library/LibraryJob.h"

namespace vessa {

class Connection;

class AddFoldersJob : public LibraryJob {
    Q_OBJECT
public:
    struct ChosenFolder {
        QString path;
        QString name;
    };
    AddFoldersJob(LibraryManager& hub, std::vector<ChosenFolder> folders);

protected:
    QFuture<void> run() override;

private:
    void scanNext(size_t index);
    // After the last folder (or a stop): the unread files' report and the vector run.
    void end(size_t index);
    // Finds or creates the root row and scans it, on a worker; a failure is an alert.
    void indexChosenFolder(const ChosenFolder& folder);
    int64_t findOrCreateRoot(Connection& db, const ChosenFolder& folder) const;

    std::vector<ChosenFolder> folders_;
    std::shared_ptr<QPromise<void>> done_;
    std::chrono::steady_clock::time_point started_;
    std::optional<VessaError> firstError_;
};

} // namespace vessa
