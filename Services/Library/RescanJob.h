// RescanJob: one local folder rescanned as a job of the chain. It locates the folder through its
// own bookmark, scans it, and starts the vector run without waiting for it when assets wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <QPromise>

#include "Services/Library/LibraryJob.h"

namespace vessa {

class RescanJob : public LibraryJob {
    Q_OBJECT
public:
    RescanJob(LibraryManager& hub, int64_t folderId);

protected:
    QFuture<void> run() override;

private:
    void scan(const QString& name, const QString& path);
    void end();

    int64_t folderId_;
    std::shared_ptr<QPromise<void>> done_;
    std::chrono::steady_clock::time_point started_;
};

} // namespace vessa
