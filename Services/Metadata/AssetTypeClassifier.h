// AssetTypeClassifier: marks an asset as sound effect or music (or leaves it unknown), from
// cheap metadata first (tempo, UCS category, length) and otherwise by comparing its audio
// vectors with two fixed sets of text prompts embedded by the text tower.
#pragma once

#include "DataModels/AudioAsset.h"
#include "Services/Glap/TextEmbedder.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessa {

class AssetTypeClassifier {
public:
    static const std::vector<std::string>& sfxPrompts();
    static const std::vector<std::string>& musicPrompts();

    // The embedder belongs to the owner (the vector indexer) and must outlive the classifier.
    explicit AssetTypeClassifier(TextEmbedder& embedder);

    // Embeds both prompt sets unless they are already there. A missing model or a result of the
    // wrong shape is returned as the error; the embeddings then stay empty and a later call
    // embeds both sets again.
    Result<void> initEmbed();
    bool hasEmbeddings() const { return sfxEmbed_.has_value() && musicEmbed_.has_value(); }
    const std::optional<Embeddings>& sfxEmbed() const { return sfxEmbed_; }
    const std::optional<Embeddings>& musicEmbed() const { return musicEmbed_; }

    // The kind an asset gets, by the rules in order: an existing sfx/music stays; a tempo above 0
    // is music; any CatID (even empty) or a duration under 3 s is sfx; then the prompt scores.
    AssetType classify(AssetType current, std::optional<std::int64_t> bpm, bool hasCatID, double duration,
                       const Embeddings* audioEmbeds) const;
    // Sets the asset's assetType; audioEmbeds are its cluster centre vectors (may be null).
    void classifyAsset(AudioAsset& asset, const Embeddings* audioEmbeds) const {
        asset.assetType = classify(asset.assetType, asset.bpm, asset.ucsCatID.has_value(), asset.duration, audioEmbeds);
    }

    // Mean over the audio rows of each row's best prompt similarity, for both sets.
    struct Scores {
        float sfx;
        float music;
    };
    std::optional<Scores> scores(const Embeddings& audioEmbeds) const;

    static constexpr float thres = 0.0f;
    static constexpr float scaleThres = 1.15f;

private:
    TextEmbedder& embedder_;
    std::optional<Embeddings> sfxEmbed_;
    std::optional<Embeddings> musicEmbed_;
};

} // namespace vessa
