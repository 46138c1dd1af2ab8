// Reading the stored JSON form of effect settings: bytes that are not a JSON object, or a value
// that is missing, of another kind or not finite, read as absent.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace vessa::effects {

inline std::optional<QJsonObject> jsonObject(const QByteArray& bytes) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

inline std::optional<double> finiteNumber(const QJsonObject& object, const QString& key) {
    const auto value = object.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
    return value.toDouble();
}

inline std::optional<bool> boolean(const QJsonObject& object, const QString& key) {
    const auto value = object.value(key);
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

} // namespace vessa::effects
