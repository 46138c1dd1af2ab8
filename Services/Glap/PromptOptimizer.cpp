/*
 * Strips four full-width marks from the query, trims its ends, and sets what is left into one
 * fixed sentence per style. With an intent the result holds one sentence; without one it holds
 * three, in the order music, plain, sound.
 */
#include "Services/Glap/PromptOptimizer.h"

#include <array>

namespace vessa::glap {

std::vector<std::string> PromptOptimizer::optimize(std::string_view query, std::optional<AudioIntent> intent) {
    // The full-width marks U+3002, U+FF0C, U+FF1F and U+FF01, removed wherever they stand.
    static constexpr std::array<std::string_view, 4> marks{"\xE3\x80\x82", "\xEF\xBC\x8C", "\xEF\xBC\x9F",
                                                           "\xEF\xBC\x81"};
    std::string cleaned;
    cleaned.reserve(query.size());
    for (std::size_t i = 0; i < query.size();) {
        bool removed = false;
        for (const auto mark : marks) {
            // Comparing bytes cannot hit the middle of another character, as valid UTF-8 never has
            // a lead byte there. Near the end substr gives a shorter view, which matches no mark.
            if (query.substr(i, mark.size()) == mark) {
                i += mark.size();
                removed = true;
                break;
            }
        }
        if (!removed) cleaned += query[i++];
    }
    // Only spaces and full stops are trimmed, at both ends.
    const std::size_t first = cleaned.find_first_not_of(" .");
    if (first == std::string::npos) return {};
    // The last position exists because first was found. " .dog bark. " gives first 2 and last 9,
    // so 8 characters: "dog bark".
    const std::string q = cleaned.substr(first, cleaned.find_last_not_of(" .") - first + 1);

    const auto prompt = [&q](AudioIntent style) -> std::string {
        switch (style) {
        case AudioIntent::music: return "The music in the style of " + q + ".";
        case AudioIntent::plain: return q + ".";
        case AudioIntent::sound: return "The sound of " + q + " can be heard.";
        }
        return q + ".";
    };
    if (intent) return {prompt(*intent)};
    return {prompt(AudioIntent::music), prompt(AudioIntent::plain), prompt(AudioIntent::sound)};
}

} // namespace vessa::glap
