// A deterministic stand-in for the audio encoder: each window's vector is derived from its mel
// statistics, so equal windows give equal vectors and different ones differ. It records what it
// was asked and can be told to fail or to return too few values.
#pragma once

#include "Services/Glap/AudioEmbedder.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace vessa::test {

class FakeAudioEmbedder : public AudioEmbedder {
public:
    enum class Mode { normal, throws, shortOutput };

    bool installed = true;
    Mode mode = Mode::normal;

    bool isInstalled() const override { return installed; }

    Result<Embeddings> computeAudioEmbeds(const MelBatch& batch) override {
        {
            std::lock_guard lock(mutex_);
            batchRows_.push_back(batch.batch);
            if (!loaded_) {
                loaded_ = true;
                ++loads_;
            }
        }
        if (mode == Mode::throws)
            return std::unexpected(VessaError(VessaError::Kind::generic, "The fake encoder failed."));
        const std::size_t dim = Embeddings::kDimension;
        const std::size_t rows = mode == Mode::shortOutput ? std::size_t(std::max(batch.batch - 1, 0))
                                                           : std::size_t(batch.batch);
        Embeddings out(rows, dim);
        const std::size_t windowValues = std::size_t(MelBatch::melBands) * std::size_t(batch.frames);
        for (std::size_t b = 0; b < rows; ++b) {
            double mean = 0;
            const float* w = batch.window(int(b));
            for (std::size_t i = 0; i < windowValues; ++i)
                mean += w[i];
            mean = windowValues ? mean / double(windowValues) : 0;
            // A unit vector whose direction turns with the window's mean level.
            float* row = out.row(b);
            double norm = 0;
            for (std::size_t d = 0; d < dim; ++d) {
                row[d] = float(std::sin(double(d + 1) * (mean * 0.37 + 1.0)));
                norm += double(row[d]) * row[d];
            }
            for (std::size_t d = 0; d < dim; ++d)
                row[d] = float(row[d] / std::sqrt(norm));
        }
        return out;
    }

    void releaseAudioModel() override {
        std::lock_guard lock(mutex_);
        loaded_ = false;
        ++releases_;
    }

    std::vector<int> batchRows() const {
        std::lock_guard lock(mutex_);
        return batchRows_;
    }
    int loads() const {
        std::lock_guard lock(mutex_);
        return loads_;
    }
    int releases() const {
        std::lock_guard lock(mutex_);
        return releases_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> batchRows_;
    bool loaded_ = false;
    int loads_ = 0;
    int releases_ = 0;
};

} // namespace vessa::test
