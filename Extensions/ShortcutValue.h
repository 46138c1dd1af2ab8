// A keyboard shortcut as the app stores it: a Carbon virtual key code and a Carbon modifier mask.
// The stored form keeps those codes (not Qt's) so settings carried over from the store edition
// still read; DesignSystem/ShortcutKeys maps them to Qt keys.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>

namespace vessa {

namespace CarbonModifier {
inline constexpr int command = 256;
inline constexpr int shift = 512;
inline constexpr int option = 2048;
inline constexpr int control = 4096;
inline constexpr int function = 131072;
inline constexpr int all = command | shift | option | control | function;
} // namespace CarbonModifier

struct ShortcutValue {
    int carbonKeyCode = 0;
    int carbonModifiers = 0;
    friend bool operator==(const ShortcutValue&, const ShortcutValue&) = default;
};

// The two in-app shortcuts and their stored text: "" (or a missing key, or text that does not
// decode) means the default, exactly "null" means disabled, anything else is the JSON object
// {"carbonKeyCode":k,"carbonModifiers":m}.
namespace AppInAppShortcuts {

// Stored under SettingsKeys::focusSearchInAppShortcut and SettingsKeys::playPauseInAppShortcut.
inline constexpr ShortcutValue defaultFocusSearch{3, CarbonModifier::command}; // Ctrl+F
inline constexpr ShortcutValue defaultPlayPause{49, 0};                        // Space

// Carbon key codes stop at 0x7F; 255 leaves room without taking absurd values.
inline constexpr int kMaxKeyCode = 255;

// None for empty text, text that is not a JSON object with two integer members, a key code
// outside 0...255, a modifier bit we do not know, or text longer than 4 KiB. Never throws.
std::optional<ShortcutValue> decode(QStringView text);
// "null" for none; otherwise the compact JSON object.
QString encode(const std::optional<ShortcutValue>& value);
// The reading rule of every reader: "null" → disabled, else decode(), else the default.
std::optional<ShortcutValue> resolve(QStringView storedText, ShortcutValue defaultShortcut);

// A two-way binding to an optional shortcut over a two-way binding to its stored text: reading
// applies resolve(), writing stores encode() (so writing none stores "null").
struct ShortcutBinding {
    std::function<std::optional<ShortcutValue>()> get;
    std::function<void(const std::optional<ShortcutValue>&)> set;
};
ShortcutBinding shortcutBinding(std::function<QString()> readRaw, std::function<void(const QString&)> writeRaw,
                                ShortcutValue defaultShortcut);

} // namespace AppInAppShortcuts

} // namespace vessa
