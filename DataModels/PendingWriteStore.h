// PendingWriteStore: the notes of writes into users' files (table "pendingFileWrite"). A note is
// stored before a file is replaced and cleared once the new fingerprint is stored, so a write
// interrupted in between is settled at the next start or scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Services/Database/Connection.h"

namespace vessa {

struct PendingWriteStore {
    struct Note {
        int64_t id = 0;
        int64_t assetId = 0;
        QString targetPath;
        QString newFileHash;
        int64_t newFileSize = 0;
    };
    // The note's id; none when the asset has no row.
    static std::optional<int64_t> add(Connection& db, int64_t assetId, const QString& targetPath, const QString& oldFileHash,
                                      const QString& newFileHash, int64_t newFileSize, const std::string& dateRecorded);
    static std::vector<Note> all(Connection& db);
    static void remove(Connection& db, int64_t id);
    static void removeOfAsset(Connection& db, int64_t assetId);
};

} // namespace vessa
