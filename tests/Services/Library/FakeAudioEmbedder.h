// A deterministic stand-in for the audio encoder: each window's vector is derived from its mel
// statistics, so equal windows give equal vectors and different ones differ. It records what it
// was asked and can be told to fail or to return too few values. Like the model, a batch holds
// the "weights" it started with by shared_ptr, so a release during a batch frees nothing in use
// and the next batch loads them again.
#pragma once

#include "Services/Glap/AudioEmbedder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vessa::test {

class FakeAudioEmbedder : public AudioEmbedder {
public:
    enum class Mode { normal, throws, shortOutput };

    std::atomic<bool> installed{true};
    std::atomic<Mode> mode{Mode::normal};
    // Called inside each batch (numbered from 0) while it holds its weights.
    std::function<void(int batch)> duringBatch;
    // CPU time spent per batch (the benchmark's encoder-bound case).
    std::chrono::microseconds busyPerBatch{0};

    bool isInstalled() const override { return installed; }

    Result<Embeddings> computeAudioEmbeds(const MelBatch& batch) override {
        std::shared_ptr<const int> weights;
        int call = 0;
        {
            std::lock_guard lock(mutex_);
            call = int(batchRows_.size());
            batchRows_.push_back(batch.batch);
            if (!weights_) {
                weights_ = std::make_shared<const int>(1024);
                ++loads_;
            }
            weights = weights_;
        }
        if (duringBatch)
            duringBatch(call);
        if (busyPerBatch.count() > 0) {
            const auto until = std::chrono::steady_clock::now() + busyPerBatch;
            volatile double sink = 0;
            while (std::chrono::steady_clock::now() < until)
                for (int i = 0; i < 1000; ++i)
                    sink = sink + std::sqrt(double(i));
        }
        if (mode == Mode::throws)
            return std::unexpected(VessaError(VessaError::Kind::generic, "The fake encoder failed."));
        const std::size_t dim = std::size_t(*weights); // read through the batch's own reference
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
        weights_.reset();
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
    std::shared_ptr<const int> weights_;
    int loads_ = 0;
    int releases_ = 0;
};

} // namespace vessa::test
