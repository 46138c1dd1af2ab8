// Which language token a free-text query gets: CLD2's verdict mapped onto the 21 languages
// the model's prompts are tuned for, everything else eng_Latn.
#pragma once

#include <string>
#include <string_view>

namespace vessa::glap {

struct LanguageDetector {
    static std::string detectGLAPLanguage(std::string_view text);
};

} // namespace vessa::glap
