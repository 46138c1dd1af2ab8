// GlapModel: the process-wide sound model service. Audio windows (log-mel batches) and texts
// (queries, tag names, classification prompts) go in; unit vectors of one shared 1024-float space
// come out. Both calls block and are meant for worker threads. Without the model's files every
// request fails with "The sound model is not installed"; the files are looked for on each
// request, so files installed later are used.
#pragma once

#include "Extensions/VessaError.h"
#include "Services/Glap/GlapConfig.h"
#include "Services/Glap/MelBatch.h"
#include "Services/Glap/ModelFiles.h"
#include "Services/Glap/TextEmbedder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

namespace glap {
class GlapAudioModel;
class GlapTextModel;
class GlapTextTokenizer;
} // namespace glap

class GlapModel : public TextEmbedder {
public:
    static constexpr std::string_view audioWeightsFileName = "glap_audio_4bit.safetensors";
    static constexpr std::string_view textWeightsFileName = "glap_text_4bit.safetensors";
    static constexpr std::string_view tokenizerFileName = "sentencepiece.source.256000.model";
    // Prompts per text-tower pass; each pass is trimmed to its longest prompt.
    static constexpr std::size_t textBatchSize = 64;

    using Locator = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

    explicit GlapModel(const ModelFiles& files, glap::AudioModelConfig audio = {}, glap::TextModelConfig text = {});
    explicit GlapModel(Locator locate, glap::AudioModelConfig audio = {}, glap::TextModelConfig text = {});
    ~GlapModel() override;

    // The one instance of the app. Its files are those given to configureShared (called once at
    // start-up by the core, which knows the support and resource folders); until then none.
    static GlapModel& shared();
    static void configureShared(const ModelFiles& files);
    // The dimensions of that instance's towers: the released model's, unless a test that installs
    // stand-in weights sets smaller ones before shared() is first used.
    static void configureSharedTowers(glap::AudioModelConfig audio, glap::TextModelConfig text);

    // Whether the weight files and the tokenizer model are all present.
    bool isInstalled() const;

    // [B, 64, T] log-mel windows → [B, 1024] unit rows. Loads the audio tower on first use (or
    // after a release); a load that fails is tried again on the next call.
    Result<Embeddings> computeAudioEmbeds(const MelBatch& batch);
    // Drops the audio tower and returns freed memory to the system. A forward pass running on
    // another thread keeps the tower it started with.
    void releaseAudioModel();

    // One row per prompt, texts in order and, within a text, its prompts in order. The first
    // call sets up the text tower and tokenizer once (concurrent first callers share it); a setup
    // that failed stays failed for the life of the service.
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>& texts, bool optimize,
                                         std::optional<AudioIntent> intent) override;
    // Sets up the text tower and tokenizer now, as the first text request would (a worker calls it
    // once the model is usable, so the first query does not wait for the load).
    Result<void> preloadTextModel();
    // The text tower stays loaded for the life of the process.
    void releaseTextModel() {}

    // How many times each tower was loaded (developer counters, for tests and diagnostics).
    std::size_t audioLoadCount() const { return audioLoads_; }
    std::size_t textSetupCount() const { return textSetups_; }

private:
    struct TextParts;
    Result<std::shared_ptr<const glap::GlapAudioModel>> audioTower();
    Result<std::shared_ptr<const TextParts>> textParts();

    Locator locate_;
    glap::AudioModelConfig audioConfig_;
    glap::TextModelConfig textConfig_;

    std::mutex audioMutex_;     // guards audio_
    std::mutex audioLoadMutex_; // one load at a time
    std::shared_ptr<const glap::GlapAudioModel> audio_;

    std::mutex textMutex_; // guards textSetup_
    std::optional<std::shared_future<Result<std::shared_ptr<const TextParts>>>> textSetup_;

    std::atomic<std::size_t> audioLoads_{0};
    std::atomic<std::size_t> textSetups_{0};
};

// An embedding row as stored and exchanged: the 1024 floats in order, little-endian, 4096 bytes.
std::vector<std::uint8_t> embeddingBlob(const float* row, std::size_t dim = Embeddings::kDimension);

} // namespace vessa
