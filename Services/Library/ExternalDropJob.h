// ExternalDropJob: outside files dropped onto a local folder. They are copied or moved into the
// folder's directory (on a worker, never overwriting), imported one by one, and the vector run is
// started for them. Not a job of the chain: it may run beside one.
#pragma once

#include <cstdint>
#include <memory>

#include <QList>
#include <QPromise>
#include <QStringList>
#include <QUrl>

#include "Services/Library/LibraryJob.h"

namespace vessa {

class ExternalDropJob : public LibraryJob {
    Q_OBJECT
public:
    ExternalDropJob(LibraryManager& hub, QList<QUrl> urls, int64_t folderId, bool isCopy);

protected:
    QFuture<void> run() override;

private:
    // The transfer loop, on a worker: the destinations that were written.
    QStringList transfer(const QString& directory);
    // The import and vector-run phase, on the GUI thread.
    void importNext(qsizetype index);
    void end();

    QList<QUrl> urls_;
    int64_t folderId_;
    bool isCopy_;
    QStringList files_;
    std::shared_ptr<QPromise<void>> done_;
};

} // namespace vessa
