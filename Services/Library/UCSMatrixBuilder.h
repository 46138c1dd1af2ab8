// UCSMatrixBuilder: makes the UCS semantic matrix (ucs_matrix.bin + ucs_map.json) for the
// installed text tower, and knows whether the pair in a folder was made from the files in use.
// Beside the pair it records the fingerprints of what the matrix depends on (the text weights, the
// tokenizer and the catalogue) in ucs_matrix_sources.json, written last: a pair without it, or
// with other fingerprints, is out of date. The app (in the background, once the model is usable)
// and the make-ucs-matrix tool both go through build(). QtCore only; blocking: call it on a worker.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Metadata/UCSManager.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vessa {

class TextEmbedder;

namespace UCSMatrixBuilder {

inline constexpr const char* sourcesFileName = "ucs_matrix_sources.json";

// One input of the matrix: the name it is recorded under and the file in use now (none when
// missing, which makes any recorded pair out of date).
struct Source {
    QString name;
    std::optional<std::filesystem::path> file;
    bool isModelFile = true; // missing, it means the model is not installed
};

// The inputs of the matrix for a model found by `locate` and a catalogue: the text weights, the
// tokenizer and UCS_Categories.json.
std::vector<Source> sourcesFor(const std::function<std::optional<std::filesystem::path>(std::string_view)>& locate,
                               const UCSManager& ucs);

// Name → {"fingerprint": size_SHA-256 of the first MiB, "modified": ms since the epoch}.
// Fails when a source is missing or unreadable.
Result<nlohmann::json> fingerprints(const std::vector<Source>& sources);

// Whether outDir holds both matrix files and a record of exactly these fingerprints.
bool isCurrent(const QString& outDir, const nlohmann::json& fingerprints);

// Embeds the catalogue's prompts and writes the pair, then the record of `sources`, atomically
// into outDir. The progress callback may stop the run (nothing is written then).
Result<void> build(const UCSManager& ucs, TextEmbedder& embedder, const QString& outDir,
                   const std::vector<Source>& sources, const UCSManager::MatrixProgress& progress = {});

} // namespace UCSMatrixBuilder

} // namespace vessa
