/*
 * Keeps a small JSON note of the batch a rebuild is about to write, replacing the previous note
 * each time, and removes it on request. Errors are swallowed throughout, because the rebuild must
 * not depend on this file.
 */
#include "Services/Library/FilenameSearchMigrationCheckpoint.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include "Extensions/VessaDirectory.h"

namespace vessa {

const QString& FilenameSearchMigrationCheckpoint::defaultPath() {
    static const QString path =
        VessaDirectory::appSupportDirectory() + QStringLiteral("/filename-search-rebuild-checkpoint.json");
    return path;
}

void FilenameSearchMigrationCheckpoint::record(const std::vector<FilenameSearchIndexRow>& batch, const QString& path) {
    if (batch.empty()) return;
    try {
        nlohmann::json fileNames = nlohmann::json::array();
        for (const auto& row : batch) fileNames.push_back(row.fileName.toStdString());
        // Milliseconds become seconds since 2001 with the fraction kept: 978307201500 ms gives
        // 978307201.5 - 978307200 = 1.5.
        const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0 - double(referenceDateOffset);
        const nlohmann::json payload = {
            {"createdAt", now},
            {"firstAssetID", batch.front().id},
            {"lastAssetID", batch.back().id},
            {"fileNames", std::move(fileNames)},
        };
        // Invalid UTF-16 in a name is replaced rather than failing the whole record.
        const std::string bytes = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // QSaveFile writes to a temporary file that replaces the target only in commit(), so a
        // failed open or a short write leaves the previous checkpoint intact.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return;
        if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            file.cancelWriting();
            return;
        }
        file.commit();
    } catch (...) {
        // The checkpoint is only a record of progress: the rebuild goes on without it.
    }
}

void FilenameSearchMigrationCheckpoint::clear(const QString& path) { QFile::remove(path); }

} // namespace vessa
