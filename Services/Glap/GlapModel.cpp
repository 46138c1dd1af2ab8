/*
 * Owns the audio and text towers, loads each on first need, and turns mel batches or texts into
 * embedding rows. Files are found through a locator at load time, so a model can be constructed
 * before its files exist. The audio tower can be released and loaded again; callers hold it by
 * shared_ptr while they compute. The text model and its tokenizer are set up together by one
 * caller, and concurrent callers wait on a shared future. Mutexes cover only the handover of these
 * pointers and futures, so inference runs outside them.
 */
#include "Services/Glap/GlapModel.h"

#include "Extensions/Diagnostics.h"
#include "Services/Glap/GlapAudioModel.h"
#include "Services/Glap/GlapTextModel.h"
#include "Services/Glap/GlapTextTokenizer.h"
#include "Services/Glap/LanguageDetector.h"
#include "Services/Glap/PromptOptimizer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <malloc.h>

namespace vessa {

static_assert(std::endian::native == std::endian::little, "embedding blobs are little-endian floats");

// Model and tokenizer are published as one const object, so no caller can see one without the
// other.
struct GlapModel::TextParts {
    std::unique_ptr<glap::GlapTextModel> model;
    std::unique_ptr<glap::GlapTextTokenizer> tokenizer;
};

namespace {

std::mutex& sharedFilesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Read or write the returned reference only while holding sharedFilesMutex(). It is empty until
// configureShared() runs.
std::optional<ModelFiles>& sharedFiles() {
    static std::optional<ModelFiles> files;
    return files;
}

std::pair<glap::AudioModelConfig, glap::TextModelConfig>& sharedTowers() {
    static std::pair<glap::AudioModelConfig, glap::TextModelConfig> towers;
    return towers;
}

} // namespace

// The lambda captures files by value, so the caller's object need not outlive the model.
GlapModel::GlapModel(const ModelFiles& files, glap::AudioModelConfig audio, glap::TextModelConfig text)
    : GlapModel(Locator([files](std::string_view name) { return files.locate(name); }), audio, text) {}

GlapModel::GlapModel(Locator locate, glap::AudioModelConfig audio, glap::TextModelConfig text)
    : locate_(std::move(locate)), audioConfig_(audio), textConfig_(text) {}

GlapModel::~GlapModel() = default;

GlapModel& GlapModel::shared() {
    // Created on first use and never freed, like every long-lived service.
    static GlapModel* instance = new GlapModel(Locator([](std::string_view name) -> std::optional<std::filesystem::path> {
        // The files are looked up on each call, so configureShared() also takes effect after the
        // instance exists. Until then every lookup yields nothing and the model counts as not
        // installed.
        std::lock_guard lock(sharedFilesMutex());
        if (!sharedFiles()) return std::nullopt;
        return sharedFiles()->locate(name);
    }), sharedTowers().first, sharedTowers().second);
    return *instance;
}

// Call this before the first shared(): the instance copies both configurations when it is created
// and does not see later changes.
void GlapModel::configureSharedTowers(glap::AudioModelConfig audio, glap::TextModelConfig text) {
    sharedTowers() = {audio, text};
}

void GlapModel::configureShared(const ModelFiles& files) {
    std::lock_guard lock(sharedFilesMutex());
    sharedFiles() = files;
}

// True only when all three files are found, although each tower checks just its own files when it
// loads. Nothing is opened or loaded here.
bool GlapModel::isInstalled() const {
    return locate_(audioWeightsFileName) && locate_(textWeightsFileName) && locate_(tokenizerFileName);
}

// Two mutexes split the work: audioMutex_ guards the pointer for a moment at a time, and
// audioLoadMutex_ is held through the slow load so that only one caller loads. A caller that needs
// both takes audioLoadMutex_ first; keep that order to avoid a deadlock.
Result<std::shared_ptr<const glap::GlapAudioModel>> GlapModel::audioTower() {
    {
        std::lock_guard lock(audioMutex_);
        if (audio_) return audio_;
    }
    std::lock_guard loading(audioLoadMutex_);
    {
        // Another caller may have loaded it while this one waited.
        std::lock_guard lock(audioMutex_);
        if (audio_) return audio_;
    }
    const auto file = locate_(audioWeightsFileName);
    if (!file) {
        diag::failure("GLAP audio encoder weight file not found");
        return std::unexpected(VessaError::modelNotInstalled());
    }
    auto model = glap::GlapAudioModel::load(*file, audioConfig_);
    // A failure leaves audio_ empty, so the next call tries again.
    if (!model) return std::unexpected(model.error());
    ++audioLoads_;
    std::shared_ptr<const glap::GlapAudioModel> tower(std::move(*model));
    std::lock_guard lock(audioMutex_);
    // A release that ran during the load found nothing to drop, so the tower published here stays
    // until the next release.
    audio_ = tower;
    return tower;
}

void GlapModel::releaseAudioModel() {
    std::shared_ptr<const glap::GlapAudioModel> dropped;
    {
        std::lock_guard lock(audioMutex_);
        // Swapping moves the pointer out under the lock, and the weights are freed after it, so
        // other callers don't wait for a large deallocation.
        dropped.swap(audio_);
    }
    dropped.reset(); // frees the tower here unless a running forward still holds it
    // Asks glibc to hand free heap memory back to the system; otherwise the process could keep
    // much of it after the tower is gone.
    malloc_trim(0);
    diag::line("🗑️ ", "GLAP audio model released");
}

Result<Embeddings> GlapModel::computeAudioEmbeds(const MelBatch& batch) {
    // The sign checks come first because a negative count cast to size_t would become huge and
    // make the product meaningless.
    if (batch.batch < 0 || batch.frames < 0 ||
        batch.values.size() != std::size_t(batch.batch) * MelBatch::melBands * std::size_t(batch.frames))
        return std::unexpected(VessaError::invalidArgument("The log-mel batch does not hold batch × 64 × frames values"));
    // Answers an empty batch without loading the weights.
    if (batch.batch == 0) return Embeddings(0, Embeddings::kDimension);
    // This local shared_ptr keeps the tower alive to the end of the call even if
    // releaseAudioModel() runs meanwhile.
    auto tower = audioTower();
    if (!tower) return std::unexpected(tower.error());
    Embeddings out(std::size_t(batch.batch), (*tower)->config().projDim);
    if (auto ran = (*tower)->forward(batch.values.data(), std::size_t(batch.batch), MelBatch::melBands,
                                     std::size_t(batch.frames), out.values.data());
        !ran)
        return std::unexpected(ran.error());
    return out;
}

Result<std::shared_ptr<const GlapModel::TextParts>> GlapModel::textParts() {
    std::promise<Result<std::shared_ptr<const TextParts>>> promise;
    std::shared_future<Result<std::shared_ptr<const TextParts>>> future;
    std::filesystem::path weights, tokenizer;
    {
        std::lock_guard lock(textMutex_);
        if (textSetup_) {
            future = *textSetup_;
        } else {
            // Missing files are checked per request and never stored: files added later are used.
            const auto w = locate_(textWeightsFileName);
            const auto t = locate_(tokenizerFileName);
            if (!w) diag::failure("GLAP text encoder weight file not found");
            if (!t) diag::failure("sentencepiece model not found");
            if (!w || !t) return std::unexpected(VessaError::modelNotInstalled());
            weights = *w;
            tokenizer = *t;
            // Stored under the lock and before any loading, so exactly one caller becomes the
            // owner. Later callers that find it get the same outcome, a load error included.
            textSetup_ = promise.get_future().share();
        }
    }
    // Valid only for callers that found an existing setup. They wait here, after the mutex is
    // released, so the wait blocks nobody else.
    if (future.valid()) return future.get();

    // This caller runs the one setup; concurrent callers wait on its future.
    ++textSetups_;
    Result<std::shared_ptr<const TextParts>> outcome = std::unexpected(VessaError());
    try {
        // The lambda turns the early returns into an outcome instead of leaving textParts(), which
        // would skip set_value() and strand the waiting callers. If the tokenizer fails, the
        // loaded model is freed with parts.
        outcome = [&]() -> Result<std::shared_ptr<const TextParts>> {
            auto parts = std::make_shared<TextParts>();
            auto model = glap::GlapTextModel::load(weights, textConfig_);
            if (!model) return std::unexpected(model.error());
            parts->model = std::move(*model);
            auto tok = glap::GlapTextTokenizer::load(tokenizer, textConfig_.maxSeqLen);
            if (!tok) return std::unexpected(tok.error());
            parts->tokenizer = std::move(*tok);
            return std::shared_ptr<const TextParts>(std::move(parts));
        }();
    } catch (const std::exception& e) {
        // Waiting callers must get an outcome, never a broken promise (for example out of memory).
        outcome = std::unexpected(VessaError(VessaError::Kind::generic, std::string("文本模型初始化失败: ") + e.what()));
    }
    promise.set_value(outcome);
    return outcome;
}

// Runs the same setup that computeTextEmbeds() needs, so a later request finds it done or joins
// it.
Result<void> GlapModel::preloadTextModel() {
    auto parts = textParts();
    if (!parts) return std::unexpected(parts.error());
    return {};
}

// Returns one row per prompt, not per text: with optimize on, two texts giving 3 and 1 prompts
// produce 4 rows, ordered by text and then by prompt. One failing prompt fails the whole call.
Result<Embeddings> GlapModel::computeTextEmbeds(const std::vector<std::string>& texts, bool optimize,
                                                std::optional<AudioIntent> intent) {
    if (texts.empty()) return Embeddings(0, Embeddings::kDimension);
    auto parts = textParts();
    if (!parts) return std::unexpected(parts.error());
    const auto& model = (*parts)->model;
    const auto& tokenizer = (*parts)->tokenizer;
    if (!model || !tokenizer) return std::unexpected(VessaError(VessaError::Kind::generic, "文本模型初始化失败"));

    std::vector<glap::TokenizedText> rows;
    for (const auto& text : texts) {
        std::string language = "eng_Latn";
        std::vector<std::string> prompts{text};
        if (optimize) {
            language = glap::LanguageDetector::detectGLAPLanguage(text);
            // When the optimizer returns nothing, the original text stays as the only prompt, so
            // every text yields at least one row.
            if (auto optimized = glap::PromptOptimizer::optimize(text, intent); !optimized.empty())
                prompts = std::move(optimized);
        }
        for (const auto& prompt : prompts) {
            if (optimize)
                diag::line("🧠 ", "Semantic search prompt: \"" + text + "\" → \"" + prompt + "\" (" + language + ")");
            auto tokens = (*tokenizer)(prompt, language);
            if (!tokens) return std::unexpected(tokens.error());
            rows.push_back(std::move(*tokens));
        }
    }

    const std::size_t dim = model->config().projDim;
    Embeddings out(rows.size(), dim);
    for (std::size_t first = 0; first < rows.size(); first += textBatchSize) {
        const std::size_t n = std::min(textBatchSize, rows.size() - first);
        // Trimmed to the longest real row: padding keys are masked out and padding rows never
        // pooled, so the result equals the full-length pass at a fraction of its work.
        std::size_t seq = 1;
        for (std::size_t i = 0; i < n; ++i) seq = std::max(seq, rows[first + i].length);
        // Rows are packed at a stride of seq. For token lengths 5, 9 and 7, seq is 9, the buffers
        // hold 27 entries and the second row starts at index 9.
        std::vector<std::int32_t> ids(n * seq);
        std::vector<std::uint8_t> mask(n * seq);
        for (std::size_t i = 0; i < n; ++i) {
            // Copies seq entries even from shorter rows, so each tokenized row must carry padding
            // at least up to the longest length in its batch.
            std::copy_n(rows[first + i].inputIds.begin(), seq, ids.begin() + std::ptrdiff_t(i * seq));
            std::copy_n(rows[first + i].paddingMask.begin(), seq, mask.begin() + std::ptrdiff_t(i * seq));
        }
        if (auto ran = model->forward(ids.data(), mask.data(), n, seq, out.row(first)); !ran)
            return std::unexpected(ran.error());
    }
    return out;
}

// Copies the floats in native byte order, which the assertion above pins to little-endian. A row
// of 1024 floats becomes 4096 bytes, with no header or length.
std::vector<std::uint8_t> embeddingBlob(const float* row, std::size_t dim) {
    std::vector<std::uint8_t> blob(dim * sizeof(float));
    std::memcpy(blob.data(), row, blob.size());
    return blob;
}

} // namespace vessa
