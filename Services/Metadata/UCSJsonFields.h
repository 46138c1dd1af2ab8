// Small helpers shared by the UCS value types (catalogue rows, search tokens): reading an
// optional string key from JSON and hashing an optional string.
#pragma once

#include "Extensions/VessaError.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <string>

namespace vessa {

// Absent or null: none. Anything but a string: a decode error naming the key.
inline Result<std::optional<QString>> optionalJsonString(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::optional<QString>{};
    if (!value.isString())
        return std::unexpected(
            VessaError::decode("The value of \"" + std::string(key.data(), key.size()) + "\" is not a string."));
    return std::optional<QString>(value.toString());
}

// An absent value and an empty one hash apart, as they compare unequal.
inline size_t hashOptional(const std::optional<QString>& value, size_t seed) {
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace vessa
