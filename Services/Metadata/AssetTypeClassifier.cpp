/*
 * Labels an asset as effect or music, trying cheap metadata before embeddings. initEmbed() has to
 * succeed before the vector stage can decide: without both prompt sets scores() returns nothing
 * and classify() answers unknown. scores() gives one similarity figure per prompt set, and
 * classify() holds the two against a floor and a ratio.
 */
#include "Services/Metadata/AssetTypeClassifier.h"

#include "Extensions/Diagnostics.h"

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vessa {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Views the values in place, row by row and without a copy, so `e` must outlive the map.
Eigen::Map<const RowMatrix> view(const Embeddings& e) {
    return {e.values.data(), static_cast<Eigen::Index>(e.rows), static_cast<Eigen::Index>(e.cols)};
}

// Mean over the audio rows of the best prompt of each row.
float meanOfRowMaxima(const Eigen::Map<const RowMatrix>& audio, const Embeddings& prompts) {
    // One row per audio vector, one column per prompt, each cell a dot product. Rows {0.2, 0.6}
    // and {0.4, 0.1} have maxima 0.6 and 0.4, so the mean is 0.5.
    const RowMatrix similarities = audio * view(prompts).transpose();
    return similarities.rowwise().maxCoeff().mean();
}

Result<Embeddings> embedPrompts(TextEmbedder& embedder, const std::vector<std::string>& prompts) {
    auto embeds = embedder.computeTextEmbeds(prompts, false, std::nullopt);
    if (!embeds) return embeds;
    if (!embeds->isModelShaped() || embeds->rows != prompts.size())
        return std::unexpected(VessaError::decode("The text tower returned " + std::to_string(embeds->rows) + " × " +
                                                  std::to_string(embeds->cols) + " values for " +
                                                  std::to_string(prompts.size()) + " prompts."));
    return embeds;
}

} // namespace

const std::vector<std::string>& AssetTypeClassifier::sfxPrompts() {
    static const std::vector<std::string> prompts{
        "The sound of a general sound effect.",
        "The sound of a Foley recording.",
        "The sound of environmental ambience or nature.",
        "The sound of a mechanical noise or machine working.",
        "The sound of a sudden impact, crash, or physical collision.",
        "The sound of a synthetic UI effect or sci-fi noise.",
        "The sound of rhythmic movements, such as footsteps, clock ticking, or gears.",
    };
    return prompts;
}

const std::vector<std::string>& AssetTypeClassifier::musicPrompts() {
    static const std::vector<std::string> prompts{
        "The music in the style of a general music track.",
        "The music in the style of an instrumental song.",
        "The music in the style of background music or cinematic score.",
        "The music in the style of a musical melody.",
    };
    return prompts;
}

AssetTypeClassifier::AssetTypeClassifier(TextEmbedder& embedder) : embedder_(embedder) {}

Result<void> AssetTypeClassifier::initEmbed() {
    if (hasEmbeddings()) return {};
    auto sfxEmbeds = embedPrompts(embedder_, sfxPrompts());
    // When the first set failed the second is not embedded; the default result is a placeholder
    // that is not read, since `failed` then refers to the first.
    auto musicEmbeds = sfxEmbeds ? embedPrompts(embedder_, musicPrompts()) : Result<Embeddings>();
    const Result<Embeddings>& failed = !sfxEmbeds ? sfxEmbeds : musicEmbeds;
    if (!failed) {
        sfxEmbed_.reset();
        musicEmbed_.reset();
        diag::warning("The asset-type prompts could not be embedded: " + failed.error().description());
        return std::unexpected(failed.error());
    }
    // Stored only once both sets are ready, so hasEmbeddings() cannot see one without the other.
    sfxEmbed_ = std::move(*sfxEmbeds);
    musicEmbed_ = std::move(*musicEmbeds);
    return {};
}

std::optional<AssetTypeClassifier::Scores> AssetTypeClassifier::scores(const Embeddings& audioEmbeds) const {
    // The matrix product needs equal column counts on both sides, so vectors of another shape are
    // refused first.
    if (!hasEmbeddings() || !audioEmbeds.isModelShaped()) return std::nullopt;
    const auto audio = view(audioEmbeds);
    return Scores{meanOfRowMaxima(audio, *sfxEmbed_), meanOfRowMaxima(audio, *musicEmbed_)};
}

AssetType AssetTypeClassifier::classify(AssetType current, std::optional<std::int64_t> bpm, bool hasCatID,
                                                        double duration, const Embeddings* audioEmbeds) const {
    if (current == AssetType::sfx || current == AssetType::music) return current;
    // A tempo of zero or below says nothing and falls through to the next rule.
    if (bpm && *bpm > 0) return AssetType::music;
    if (hasCatID || duration < 3.0) return AssetType::sfx; // a NaN duration is not shorter than 3 s
    if (!audioEmbeds) return AssetType::unknown;
    const std::optional<Scores> s = scores(*audioEmbeds);
    if (!s) return AssetType::unknown;
    if (s->sfx < thres && s->music < thres) {
        char line[96];
        std::snprintf(line, sizeof line, "SFX: %f, Music: %f -> Unknown", static_cast<double>(s->sfx),
                      static_cast<double>(s->music));
        diag::info(line);
        return AssetType::unknown;
    }
    // One side must lead by the factor 1.15. With sfx 0.30 and music 0.25, 0.30 > 0.2875 gives
    // sfx; with 0.27 and 0.25 neither test holds and the asset stays unknown.
    if (s->sfx > s->music * scaleThres) return AssetType::sfx;
    if (s->sfx * scaleThres < s->music) return AssetType::music;
    return AssetType::unknown;
}

} // namespace vessa
