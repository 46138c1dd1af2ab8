// Carbon key codes and modifier bits (the stored form of shortcuts) to and from Qt keys, X11
// keysyms and display text. Our own table for the US layout, which is what the codes name:
// command → Ctrl, option → Alt, control → Meta (the Super key), shift → Shift.
#pragma once

#include "Extensions/ShortcutValue.h"

#include <QKeySequence>
#include <QString>

#include <optional>

class QKeyEvent;

namespace vessa::ShortcutKeys {

std::optional<int> qtKeyFromCarbon(int carbonKeyCode);
// The code for a Qt key; shifted symbols ("!", "A") give the code of their key ("1", "a").
std::optional<int> carbonFromQtKey(int qtKey);
// The X11 keysym of a code (lower case letters), or none.
std::optional<unsigned long> keysymFromCarbon(int carbonKeyCode);

Qt::KeyboardModifiers qtModifiers(int carbonModifiers);
int carbonModifiers(Qt::KeyboardModifiers modifiers); // the function/keypad flag is dropped

bool isModifierKey(int qtKey);

// The shortcut a key press makes: none for a lone modifier or a key without a Carbon code.
std::optional<ShortcutValue> fromKeyEvent(const QKeyEvent& event);

QKeySequence toKeySequence(const ShortcutValue& value);
// Qt's native text, "Ctrl+Alt+Space"; empty for a code without a key.
QString displayText(const ShortcutValue& value);

} // namespace vessa::ShortcutKeys
