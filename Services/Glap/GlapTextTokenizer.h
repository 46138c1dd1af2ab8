// Turns one prompt into the text tower's fixed-length row: [language token] + sentencepiece
// pieces (ids shifted by one) + [end token], truncated or padded with 0 to maxLength, with its
// padding mask. Immutable after construction; sentencepiece's Encode is const, so threads share it.
#pragma once

#include "Extensions/VessaError.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sentencepiece {
class SentencePieceProcessor;
}

namespace vessa::glap {

struct TokenizedText {
    std::vector<std::int32_t> inputIds;    // maxLength ids
    std::vector<std::uint8_t> paddingMask; // maxLength flags, 1 at padding
    std::size_t length = 0;                // ids before the padding
};

class GlapTextTokenizer {
public:
    static constexpr std::int32_t padTokenId = 0;
    static constexpr std::int32_t eosTokenId = 3;
    static constexpr std::int32_t firstLanguageTokenId = 256001;
    static constexpr std::int32_t englishTokenId = 256047;

    static Result<std::unique_ptr<GlapTextTokenizer>> load(const std::filesystem::path& modelFile,
                                                           std::size_t maxLength = 514);
    ~GlapTextTokenizer();

    Result<TokenizedText> operator()(std::string_view text, std::string_view sourceLang) const;

    std::size_t maxLength() const { return maxLength_; }
    // The language token of a code, or eng_Latn's when the code is not in the table.
    static std::int32_t languageToken(std::string_view code);
    // The 202 language codes in token order.
    static const std::vector<std::string_view>& languageCodes();

private:
    GlapTextTokenizer(std::unique_ptr<sentencepiece::SentencePieceProcessor> processor, std::size_t maxLength);

    std::unique_ptr<sentencepiece::SentencePieceProcessor> processor_;
    std::size_t maxLength_;
};

} // namespace vessa::glap
