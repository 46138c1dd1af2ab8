// Small SQL helpers of the hub's statements.
#pragma once

#include <string>

namespace vessa {

// Ids as one JSON array ("[1,2,3]"), bound to a single parameter and read with json_each(?):
// a "?" per id fails past SQLite's 32,766 parameters.
template <typename Ids>
std::string jsonIdArray(const Ids& ids) {
    std::string text = "[";
    for (const auto id : ids) {
        if (text.size() > 1) text += ',';
        text += std::to_string(id);
    }
    return text + "]";
}

} // namespace vessa
