// Cleans a user's query and wraps it into the sentences the model was trained on, one per
// prompt style (music, plain, sound), or just the asked style.
#pragma once

#include "Services/Glap/TextEmbedder.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa::glap {

struct PromptOptimizer {
    // Empty when nothing is left of the query after clean-up.
    static std::vector<std::string> optimize(std::string_view query, std::optional<AudioIntent> intent);
};

} // namespace vessa::glap
