/*
 * Converts shortcuts to and from their stored JSON text; a binding reads through resolve() and
 * writes through encode(), so disabled and default stay distinct.
 */
#include "Extensions/ShortcutValue.h"

#include <nlohmann/json.hpp>

namespace vessa::AppInAppShortcuts {

namespace {

std::optional<int> member(const nlohmann::json& object, const char* name, int low, int high) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // The parser keeps non-negative integers as unsigned, so the bound is compared in 64 bits
    // before narrowing to int; a huge value cannot wrap into range.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > std::uint64_t(high)) return std::nullopt;
        return int(v);
    }
    const auto v = it->get<std::int64_t>();
    if (v < low || v > high) return std::nullopt;
    return int(v);
}

} // namespace

std::optional<ShortcutValue> decode(QStringView text) {
    if (text.isEmpty() || text.size() > 4096) return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    const auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt; // also the discarded value of bad JSON, and null
    const auto key = member(parsed, "carbonKeyCode", 0, kMaxKeyCode);
    const auto modifiers = member(parsed, "carbonModifiers", 0, CarbonModifier::all);
    // The range check alone lets unknown bits through: 1024 is below the full mask of 137984 but
    // is none of its bits, so the mask test rejects it.
    if (!key || !modifiers || (*modifiers & ~CarbonModifier::all)) return std::nullopt;
    return ShortcutValue{*key, *modifiers};
}

QString encode(const std::optional<ShortcutValue>& value) {
    if (!value) return QStringLiteral("null");
    return QStringLiteral("{\"carbonKeyCode\":%1,\"carbonModifiers\":%2}")
        .arg(value->carbonKeyCode)
        .arg(value->carbonModifiers);
}

std::optional<ShortcutValue> resolve(QStringView storedText, ShortcutValue defaultShortcut) {
    // Must come before decode(), which also gives nothing for "null" and would turn a disabled
    // shortcut back into the default.
    if (storedText == QLatin1String("null")) return std::nullopt;
    if (auto value = decode(storedText)) return value;
    return defaultShortcut;
}

ShortcutBinding shortcutBinding(std::function<QString()> readRaw, std::function<void(const QString&)> writeRaw,
                                ShortcutValue defaultShortcut) {
    // The callbacks are captured by copy and the text is read again on each get, so nothing is
    // cached.
    return ShortcutBinding{
        [readRaw, defaultShortcut] { return resolve(readRaw(), defaultShortcut); },
        [writeRaw](const std::optional<ShortcutValue>& value) { writeRaw(encode(value)); },
    };
}

} // namespace vessa::AppInAppShortcuts
