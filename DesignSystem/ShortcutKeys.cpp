/*
 * Translates shortcuts between stored Carbon codes, Qt keys and X11 keysyms by scanning one
 * constant table. A key press goes through fromKeyEvent, which folds shifted symbols onto their
 * base key, looks up the code and converts the modifiers separately. The way back, toKeySequence,
 * joins key and modifiers again, and displayText is its text form. A key missing from the table
 * gives an empty result, not a near match. Nothing here keeps state between calls.
 */
#include "DesignSystem/ShortcutKeys.h"

#include <QKeyEvent>

#include <array>

namespace vessa::ShortcutKeys {

namespace {

// One key in its three namings. The scans stop at the first match, so a repeated code or Qt key
// would hide the later row.
struct KeyRow {
    int carbon;
    int qt;
    unsigned long keysym;
};

// The US ANSI layout. Keysyms are X11's (XK_a = 0x61, XK_Return = 0xff0d, ...).
constexpr KeyRow kKeys[] = {
    {0, Qt::Key_A, 0x61},  {1, Qt::Key_S, 0x73},  {2, Qt::Key_D, 0x64},  {3, Qt::Key_F, 0x66},
    {4, Qt::Key_H, 0x68},  {5, Qt::Key_G, 0x67},  {6, Qt::Key_Z, 0x7a},  {7, Qt::Key_X, 0x78},
    {8, Qt::Key_C, 0x63},  {9, Qt::Key_V, 0x76},  {11, Qt::Key_B, 0x62}, {12, Qt::Key_Q, 0x71},
    {13, Qt::Key_W, 0x77}, {14, Qt::Key_E, 0x65}, {15, Qt::Key_R, 0x72}, {16, Qt::Key_Y, 0x79},
    {17, Qt::Key_T, 0x74}, {31, Qt::Key_O, 0x6f}, {32, Qt::Key_U, 0x75}, {34, Qt::Key_I, 0x69},
    {35, Qt::Key_P, 0x70}, {37, Qt::Key_L, 0x6c}, {38, Qt::Key_J, 0x6a}, {40, Qt::Key_K, 0x6b},
    {45, Qt::Key_N, 0x6e}, {46, Qt::Key_M, 0x6d},
    {18, Qt::Key_1, 0x31}, {19, Qt::Key_2, 0x32}, {20, Qt::Key_3, 0x33}, {21, Qt::Key_4, 0x34},
    {23, Qt::Key_5, 0x35}, {22, Qt::Key_6, 0x36}, {26, Qt::Key_7, 0x37}, {28, Qt::Key_8, 0x38},
    {25, Qt::Key_9, 0x39}, {29, Qt::Key_0, 0x30},
    {24, Qt::Key_Equal, 0x3d}, {27, Qt::Key_Minus, 0x2d}, {30, Qt::Key_BracketRight, 0x5d},
    {33, Qt::Key_BracketLeft, 0x5b}, {39, Qt::Key_Apostrophe, 0x27}, {41, Qt::Key_Semicolon, 0x3b},
    {42, Qt::Key_Backslash, 0x5c}, {43, Qt::Key_Comma, 0x2c}, {44, Qt::Key_Slash, 0x2f},
    {47, Qt::Key_Period, 0x2e}, {50, Qt::Key_QuoteLeft, 0x60},
    {36, Qt::Key_Return, 0xff0d}, {48, Qt::Key_Tab, 0xff09}, {49, Qt::Key_Space, 0x20},
    {51, Qt::Key_Backspace, 0xff08}, {53, Qt::Key_Escape, 0xff1b}, {117, Qt::Key_Delete, 0xffff},
    {115, Qt::Key_Home, 0xff50}, {119, Qt::Key_End, 0xff57}, {116, Qt::Key_PageUp, 0xff55},
    {121, Qt::Key_PageDown, 0xff56}, {123, Qt::Key_Left, 0xff51}, {124, Qt::Key_Right, 0xff53},
    {125, Qt::Key_Down, 0xff54}, {126, Qt::Key_Up, 0xff52}, {114, Qt::Key_Help, 0xff6a},
    {122, Qt::Key_F1, 0xffbe}, {120, Qt::Key_F2, 0xffbf}, {99, Qt::Key_F3, 0xffc0}, {118, Qt::Key_F4, 0xffc1},
    {96, Qt::Key_F5, 0xffc2}, {97, Qt::Key_F6, 0xffc3}, {98, Qt::Key_F7, 0xffc4}, {100, Qt::Key_F8, 0xffc5},
    {101, Qt::Key_F9, 0xffc6}, {109, Qt::Key_F10, 0xffc7}, {103, Qt::Key_F11, 0xffc8}, {111, Qt::Key_F12, 0xffc9},
    {105, Qt::Key_F13, 0xffca}, {107, Qt::Key_F14, 0xffcb}, {113, Qt::Key_F15, 0xffcc}, {106, Qt::Key_F16, 0xffcd},
    {64, Qt::Key_F17, 0xffce}, {79, Qt::Key_F18, 0xffcf}, {80, Qt::Key_F19, 0xffd0}, {90, Qt::Key_F20, 0xffd1},
};

// Shifted symbols of the US layout, which Qt reports in place of their key.
constexpr std::array<std::pair<int, int>, 22> kShifted = {{
    {Qt::Key_Exclam, Qt::Key_1},        {Qt::Key_At, Qt::Key_2},          {Qt::Key_NumberSign, Qt::Key_3},
    {Qt::Key_Dollar, Qt::Key_4},        {Qt::Key_Percent, Qt::Key_5},     {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7},     {Qt::Key_Asterisk, Qt::Key_8},    {Qt::Key_ParenLeft, Qt::Key_9},
    {Qt::Key_ParenRight, Qt::Key_0},    {Qt::Key_Underscore, Qt::Key_Minus}, {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_BraceLeft, Qt::Key_BracketLeft}, {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_Bar, Qt::Key_Backslash},   {Qt::Key_Colon, Qt::Key_Semicolon}, {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
    {Qt::Key_Less, Qt::Key_Comma},      {Qt::Key_Greater, Qt::Key_Period}, {Qt::Key_Question, Qt::Key_Slash},
    {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft}, {Qt::Key_Backtab, Qt::Key_Tab},
}};

// The codes are unordered and have gaps, so the code is compared row by row and not used as an
// index. Null means no row has it.
const KeyRow* rowForCarbon(int code) {
    for (const auto& row : kKeys)
        if (row.carbon == code) return &row;
    return nullptr;
}

} // namespace

std::optional<int> qtKeyFromCarbon(int carbonKeyCode) {
    if (const auto* row = rowForCarbon(carbonKeyCode)) return row->qt;
    return std::nullopt;
}

// The keypad's Enter becomes Return and a shifted symbol its base key before the table is read:
// Key_Exclam turns into Key_1 and gives 18. This loses the Shift, which the caller must carry in
// the modifiers. Code 0 is the A key, so test whether the optional holds a value, not whether the
// number is zero.
std::optional<int> carbonFromQtKey(int qtKey) {
    if (qtKey == Qt::Key_Enter) qtKey = Qt::Key_Return;
    // The loop needs no break: no base key is itself listed as a shifted symbol, so a second
    // replacement cannot happen.
    for (const auto& [shifted, base] : kShifted)
        if (shifted == qtKey) qtKey = base;
    for (const auto& row : kKeys)
        if (row.qt == qtKey) return row.carbon;
    return std::nullopt;
}

std::optional<unsigned long> keysymFromCarbon(int carbonKeyCode) {
    if (const auto* row = rowForCarbon(carbonKeyCode)) return row->keysym;
    return std::nullopt;
}

// Each bit is mapped on its own, so command and shift together give ControlModifier |
// ShiftModifier; bits other than these four are ignored.
Qt::KeyboardModifiers qtModifiers(int carbon) {
    Qt::KeyboardModifiers out;
    if (carbon & CarbonModifier::command) out |= Qt::ControlModifier;
    if (carbon & CarbonModifier::option) out |= Qt::AltModifier;
    if (carbon & CarbonModifier::control) out |= Qt::MetaModifier;
    if (carbon & CarbonModifier::shift) out |= Qt::ShiftModifier;
    return out;
}

// The inverse of qtModifiers for the same four modifiers, so a combination of them survives the
// round trip.
int carbonModifiers(Qt::KeyboardModifiers modifiers) {
    int out = 0;
    if (modifiers & Qt::ControlModifier) out |= CarbonModifier::command;
    if (modifiers & Qt::AltModifier) out |= CarbonModifier::option;
    if (modifiers & Qt::MetaModifier) out |= CarbonModifier::control;
    if (modifiers & Qt::ShiftModifier) out |= CarbonModifier::shift;
    return out;
}

bool isModifierKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

std::optional<ShortcutValue> fromKeyEvent(const QKeyEvent& event) {
    const int key = event.key();
    // A modifier pressed alone is no shortcut yet, so it ends here before the table is asked.
    if (isModifierKey(key)) return std::nullopt;
    const auto code = carbonFromQtKey(key);
    if (!code) return std::nullopt;
    Qt::KeyboardModifiers modifiers = event.modifiers();
    // Backtab is Shift+Tab under another key name. carbonFromQtKey has already turned it into
    // Tab's code 48, so Shift is added in case the event does not report it; otherwise the result
    // would be plain Tab.
    if (key == Qt::Key_Backtab) modifiers |= Qt::ShiftModifier;
    return ShortcutValue{*code, carbonModifiers(modifiers)};
}

// The sequence names the base key: a press of Ctrl+Shift+1 that Qt reported as Key_Exclam comes
// back as Ctrl+Shift+1, not Ctrl+!. An unknown code gives the empty sequence even when modifiers
// are set.
QKeySequence toKeySequence(const ShortcutValue& value) {
    const auto key = qtKeyFromCarbon(value.carbonKeyCode);
    if (!key) return {};
    return QKeySequence(QKeyCombination(qtModifiers(value.carbonModifiers), Qt::Key(*key)));
}

QString displayText(const ShortcutValue& value) {
    return toKeySequence(value).toString(QKeySequence::NativeText);
}

} // namespace vessa::ShortcutKeys
