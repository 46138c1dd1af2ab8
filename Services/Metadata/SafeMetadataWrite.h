// SafeMetadataWrite: the one path by which tags and the bext chunk reach a user's file. Each
// write holds a process-wide lock on the file's real path (the inspector, the batch file
// operations and the local API are ordered by it), fills one temporary copy beside the file
// (the bext rewrite writes straight into it, so the file is copied once), sets the basic tags on
// the copy, checks the copy (the same sample rate, channels and length; for RIFF files the data
// chunk byte for byte), and only then replaces the original. Any failure leaves the original as
// it was, with no temporary file behind: all or nothing, tags and bext together.
#pragma once

#include "DataModels/AudioAsset.h"
#include "Extensions/VessaError.h"
#include "Services/Metadata/SafeFileReplace.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vessa {

struct MetadataWriteParts {
    bool basicTags = true;
    // The UCS description, creator and source into the bext chunk, when the file is a wav, bwf
    // or wave (any case) and the record has a CatID.
    bool bextWhenDue = true;
};

// The file's identity after the write, for the row's fileHash and fileSize.
struct MetadataWriteOutcome {
    std::string fingerprint;
    int64_t fileSize = 0;
    bool wroteBext = false;
};

// A replace about to happen: the file's real path, its identity now and what it will be after.
struct PlannedReplace {
    std::string targetPath;
    std::string oldFingerprint;
    std::string newFingerprint;
    int64_t newFileSize = 0;
};

namespace SafeMetadataWrite {

// Runs after the copy passed its check and right before it replaces the file, so the caller can
// note the coming change where a crash cannot lose it; a failure stops the write, the file untouched.
using BeforeReplace = std::function<Result<void>(const PlannedReplace&)>;

Result<MetadataWriteOutcome> write(const AudioAsset& record, const std::filesystem::path& path,
                                   MetadataWriteParts parts = {}, UserFileIO& ops = UserFileIO::system(),
                                   const BeforeReplace& beforeReplace = {});

// Whether a bext write is due for this record at this path.
bool isBextDue(const AudioAsset& record, const std::filesystem::path& path);

// Tests: runs while the path's lock is held, after the copy was filled and before it is checked.
void setHookWhileLocked(std::function<void(const std::filesystem::path&)> hook);

} // namespace SafeMetadataWrite
} // namespace vessa
