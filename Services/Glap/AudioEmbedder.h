// The seam between the audio tower of the sound model and the vector indexer, beside
// TextEmbedder. Tests put a deterministic fake behind it; the app uses GlapAudioEmbedder.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Glap/MelBatch.h"
#include "Services/Glap/TextEmbedder.h"

namespace vessa {

class AudioEmbedder {
public:
    virtual ~AudioEmbedder() = default;

    // False when the model's files are missing; a run then ends before it touches any file.
    virtual bool isInstalled() const = 0;
    // One unit vector of Embeddings::kDimension floats per window of the batch. Loads the
    // encoder on first use. Blocks; callers run it off the GUI thread.
    virtual Result<Embeddings> computeAudioEmbeds(const MelBatch& batch) = 0;
    // Frees the encoder's weights. An embedding in progress keeps the weights it started with
    // until it returns; the next call loads them again.
    virtual void releaseAudioModel() = 0;
};

// Forwards to a GlapModel, which holds its tower by shared_ptr so a release never frees
// weights another thread is using.
class GlapAudioEmbedder final : public AudioEmbedder {
public:
    explicit GlapAudioEmbedder(GlapModel& model) : model_(model) {}

    bool isInstalled() const override { return model_.isInstalled(); }
    Result<Embeddings> computeAudioEmbeds(const MelBatch& batch) override { return model_.computeAudioEmbeds(batch); }
    void releaseAudioModel() override { model_.releaseAudioModel(); }

private:
    GlapModel& model_;
};

} // namespace vessa
