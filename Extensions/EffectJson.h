// The stored JSON form of effect settings. Reading: bytes that are not a JSON object, or a value
// that is missing, of another kind or not finite, read as absent. Writing: keys sorted and whole
// numbers without a fraction ("2", not "2.0"), the bytes the settings have always been stored as.
#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>

namespace vessa::effects {

inline std::optional<nlohmann::json> jsonObject(const QByteArray& bytes) {
    nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    return document;
}

inline std::optional<double> finiteNumber(const nlohmann::json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

inline std::optional<bool> boolean(const nlohmann::json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

inline nlohmann::json storedNumber(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9007199254740992.0)
        return static_cast<int64_t>(value);
    return value;
}

inline QByteArray encode(const nlohmann::json& object) { return QByteArray::fromStdString(object.dump()); }

} // namespace vessa::effects
