// Small helpers shared by the UCS value types (catalogue rows, search tokens): reading an
// optional string key from JSON and hashing an optional string.
#pragma once

#include "Extensions/VessaError.h"

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vessa {

// Absent or null: none. Anything but a string: a decode error naming the key.
inline Result<std::optional<QString>> optionalJsonString(const nlohmann::ordered_json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || value->is_null()) return std::optional<QString>{};
    if (!value->is_string())
        return std::unexpected(VessaError::decode("The value of \"" + std::string(key) + "\" is not a string."));
    return std::optional<QString>(QString::fromStdString(value->get_ref<const std::string&>()));
}

// An absent value and an empty one hash apart, as they compare unequal.
inline size_t hashOptional(const std::optional<QString>& value, size_t seed) {
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace vessa
