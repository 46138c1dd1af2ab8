// FileFingerprint: a short content identity for an audio file, cheap even for very large files:
// "<size>_<SHA-256 of the first MiB>", or "0_empty_file_hash" for an empty file. Two files that
// share their size and first 1048576 bytes get the same fingerprint, by design.
#pragma once

#include "Extensions/VessaError.h"

#include <expected>
#include <filesystem>
#include <string>

namespace vessa::FileFingerprint {

inline constexpr size_t hashedPrefixBytes = 1048576;
inline constexpr const char* emptyFileFingerprint = "0_empty_file_hash";

// Regular files only: a FIFO, device, socket or directory is refused without being opened.
std::expected<std::string, VessaError> generate(const std::filesystem::path& path);

} // namespace vessa::FileFingerprint
