// The rebuild's checkpoint: "filename-search-rebuild-checkpoint.json" in the support folder,
// rewritten before every rebuild batch and deleted when the rebuild ends. It records how far a
// rebuild got; nothing reads it back. Writing it never fails visibly.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "DataModels/AssetTextRow.h"

namespace vessa {

class FilenameSearchMigrationCheckpoint {
public:
    // Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the epoch of `createdAt`.
    static constexpr int64_t referenceDateOffset = 978307200;

    // The support folder's checkpoint file, computed once.
    static const QString& defaultPath();

    // Writes {createdAt, firstAssetID, lastAssetID, fileNames} as compact JSON, atomically.
    // An empty batch leaves the file alone; failures are ignored.
    static void record(const std::vector<FilenameSearchIndexRow>& batch) { record(batch, defaultPath()); }
    static void record(const std::vector<FilenameSearchIndexRow>& batch, const QString& path);
    // Deletes the file; a failure (no file) is ignored.
    static void clear() { clear(defaultPath()); }
    static void clear(const QString& path);
};

} // namespace vessa
