/*
 * Suggests tags for an asset in three steps that callers run in order. readInput() gathers the
 * file name, chunk vectors and candidate tags, score() ranks the candidates from that copy alone
 * without a connection, and readTags() turns the winning ids back into rows. The candidate vectors
 * of Input are parallel: position i in the ids, the titles and both vector buffers means the same
 * tag.
 */
#include "Features/Tags/TagRecommender.h"

#include <cblas.h>

#include <Eigen/Core>


#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <nlohmann/json.hpp>

#include "DataModels/AssetStore.h"
#include "DataModels/IdList.h"
#include "DataModels/TagStore.h"
#include "Extensions/StringTokenText.h"
#include "Services/Database/Connection.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Library/LibraryOps.h"

namespace vessa::TagRecommender {

namespace {

constexpr std::size_t kDim = Embeddings::kDimension;
constexpr int kVectorBytes = int(kDim * sizeof(float));

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// File name and titles must both pass through here, because score() compares the results as plain
// substrings.
QString lowerTokenText(const QString& text) { return formattedForFTS(text, false).toLower(); }

// Copies a full vector whatever the blob's length, so the caller must check the size first. A
// shorter blob would be read past its end.
void appendVector(std::vector<float>& buffer, const QByteArray& blob) {
    const std::size_t at = buffer.size();
    buffer.resize(at + kDim);
    std::memcpy(buffer.data() + at, blob.constData(), std::size_t(kVectorBytes));
}

} // namespace

std::optional<Input> readInput(Connection& db, int64_t assetId) {
    Input input;
    {
        auto fileName = AssetStore::vectorizedFileName(db, assetId);
        if (!fileName) return std::nullopt;
        input.fileName = std::move(*fileName);
    }
    // Wrong-sized chunk vectors are left out here and not counted.
    Embeddings chunks = LibraryOps::readChunkVectors(db, assetId);
    if (chunks.rows == 0) return std::nullopt;
    input.chunkCount = chunks.rows;
    input.audioFloats = std::move(chunks.values);

    std::unordered_set<int64_t> existing;
    for (const int64_t tagId : TagLinkStore::tagIdsOf(db, assetId)) existing.insert(tagId);
    for (const TagVectorRecord& tag : TagStore::withBothVectors(db)) {
        const int64_t id = tag.id;
        if (existing.contains(id)) continue;
        // A missing vector becomes an empty array and fails the size check below, so both buffers
        // grow together and stay aligned with candidateIds.
        const QByteArray sfx = tag.sfxVector.value_or(QByteArray());
        const QByteArray music = tag.musicVector.value_or(QByteArray());
        if (sfx.size() != kVectorBytes || music.size() != kVectorBytes) continue;
        input.candidateIds.push_back(id);
        input.candidateTitles.push_back(tag.title);
        appendVector(input.sfx, sfx);
        appendVector(input.music, music);
    }
    if (input.candidateIds.empty()) return std::nullopt;
    return input;
}

// Runs the name test first, then one matrix product per vector kind for all chunks and tags at
// once. Inconsistent buffer sizes give an empty result, since the products read the raw pointers
// without bounds checks.
std::vector<int64_t> score(const Input& input, int limit) {
    const std::size_t n = input.candidateIds.size();
    const std::size_t chunks = input.chunkCount;
    if (limit <= 0 || n == 0 || chunks == 0 || input.audioFloats.size() != chunks * kDim ||
        input.sfx.size() != n * kDim || input.music.size() != n * kDim)
        return {};

    struct Scored {
        int64_t id;
        float score;
    };
    std::vector<Scored> scored;
    std::vector<bool> byName(n, false);
    // The spaces at both ends make the match stop at token borders: " rain " is found in " heavy
    // rain 01 " but not in " train 01 ".
    const QString fileText = u' ' + lowerTokenText(input.fileName) + u' ';
    for (std::size_t i = 0; i < n; ++i) {
        const QString tagText = lowerTokenText(input.candidateTitles[i]);
        if (tagText.isEmpty() || !fileText.contains(u' ' + tagText + u' ')) continue;
        scored.push_back({input.candidateIds[i], kNameMatchScore});
        // Keeps the second loop from adding the same tag again with its vector score.
        byName[i] = true;
    }

    // A: the chunk vectors as unit rows.
    RowMatrix a = Eigen::Map<const RowMatrix>(input.audioFloats.data(), Eigen::Index(chunks), Eigen::Index(kDim));
    for (Eigen::Index r = 0; r < a.rows(); ++r) {
        // The small addend avoids a division by zero. An all-zero chunk stays zero, scores 0 and
        // cannot pass the threshold.
        const double length = double(a.row(r).norm()) + 1e-12;
        a.row(r) = (a.row(r).cast<double>() / length).cast<float>();
    }
    const Eigen::Index rows = Eigen::Index(chunks), cols = Eigen::Index(n);
    RowMatrix sfxScores(rows, cols);
    RowMatrix musicScores(rows, cols);
    // Multiplies chunks × kDim by the transposed n × kDim, giving one row per chunk and one column
    // per tag. Beta 0 means the uninitialised result matrix is not read. The tag vectors go in as
    // stored, so the products are cosines only if those have unit length.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(chunks), int(n), int(kDim), 1.0f, a.data(), int(kDim),
                input.sfx.data(), int(kDim), 0.0f, sfxScores.data(), int(n));
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(chunks), int(n), int(kDim), 1.0f, a.data(), int(kDim),
                input.music.data(), int(kDim), 0.0f, musicScores.data(), int(n));
    // Takes the better of the two kinds per cell, then the best chunk per tag. With sound scores
    // 0.05 and 0.10 and music scores 0.20 and 0.02 over two chunks, the tag gets 0.20 and
    // qualifies.
    const Eigen::RowVectorXf best = sfxScores.cwiseMax(musicScores).colwise().maxCoeff();

    for (std::size_t i = 0; i < n; ++i) {
        const float s = best[Eigen::Index(i)];
        // NaN fails this comparison, so it never qualifies.
        if (!byName[i] && s > kSimilarityThreshold) scored.push_back({input.candidateIds[i], s});
    }
    // Stability matters: ties keep insertion order, which is name matches first and then candidate
    // order.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& x, const Scored& y) { return x.score > y.score; });
    if (scored.size() > std::size_t(limit)) scored.resize(std::size_t(limit));
    std::vector<int64_t> ids;
    ids.reserve(scored.size());
    for (const Scored& s : scored) ids.push_back(s.id);
    return ids;
}

std::vector<AudioTag> readTags(Connection& db, const std::vector<int64_t>& ids) {
    if (ids.empty()) return {};
    const auto rows = TagStore::withIds(db, jsonIdArray(ids));
    // The pointers refer into rows, which must stay alive and unchanged until the copies below are
    // made.
    std::unordered_map<int64_t, const AudioTag*> byId;
    for (const AudioTag& tag : rows)
        if (tag.id) byId.emplace(*tag.id, &tag);
    std::vector<AudioTag> result;
    for (int64_t id : ids)
        if (auto found = byId.find(id); found != byId.end()) result.push_back(*found->second);
    return result;
}

} // namespace vessa::TagRecommender
