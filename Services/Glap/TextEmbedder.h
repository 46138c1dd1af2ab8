// The seam between the text tower of the sound model and everyone who needs text vectors
// (UCS semantic matrix, asset-type classifier, search engine, tag store). Plain C++ and Qt-free,
// so the model library implements it without depending on the core.
#pragma once

#include "Extensions/VessaError.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vessa {

// The prompt style of a text query; absent means all three prompts.
enum class AudioIntent { music = 0, plain = 1, sound = 2 };

// Rows of embedding vectors, row-major: `values` holds rows × cols floats. The model's vectors
// have kDimension columns; callers check `cols` before they treat the rows as such.
struct Embeddings {
    static constexpr std::size_t kDimension = 1024;

    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<float> values;

    Embeddings() = default;
    Embeddings(std::size_t rowCount, std::size_t colCount)
        : rows(rowCount), cols(colCount), values(rowCount * colCount, 0.0f) {}

    bool empty() const noexcept { return rows == 0 || cols == 0; }
    // True when the rows are vectors of the model's space (at least one row, 1024 columns,
    // and a value buffer of the stated size).
    bool isModelShaped() const noexcept {
        return rows > 0 && cols == kDimension && values.size() == rows * cols;
    }
    float* row(std::size_t index) noexcept { return values.data() + index * cols; }
    const float* row(std::size_t index) const noexcept { return values.data() + index * cols; }
};

class TextEmbedder {
public:
    virtual ~TextEmbedder() = default;

    // One unit-length row per prompt the texts produce (UTF-8). With optimize false and no intent
    // every text is one prompt, so the result has texts.size() rows. A missing model gives the
    // error kind modelNotInstalled. Blocks; callers run it off the GUI thread.
    virtual Result<Embeddings> computeTextEmbeds(const std::vector<std::string>& texts, bool optimize,
                                                 std::optional<AudioIntent> intent) = 0;
};

} // namespace vessa
