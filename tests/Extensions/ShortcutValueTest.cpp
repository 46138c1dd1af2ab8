/*
 * Checks how a shortcut is written as JSON text and read back, and which shortcut a stored text
 * stands for. Encoding and decoding are tested as a pair first; then resolve runs over a table of
 * stored texts with the default shortcut as fallback. Only the exact text null reads as disabled,
 * while text that cannot be read gives the default.
 */
#include "Extensions/ShortcutValue.h"

#include <gtest/gtest.h>

using namespace vessa;
namespace S = vessa::AppInAppShortcuts;

TEST(InAppShortcut, EncodeAndDecode) {
    EXPECT_EQ(S::encode(S::defaultFocusSearch), "{\"carbonKeyCode\":3,\"carbonModifiers\":256}");
    EXPECT_EQ(S::encode(std::nullopt), "null");
    EXPECT_EQ(S::decode(S::encode(ShortcutValue{49, 0})), (ShortcutValue{49, 0}));
    // 2304 is 2048 + 256, so two modifier bits must survive together; key order and unknown keys
    // do not matter.
    EXPECT_EQ(S::decode(u"{\"carbonModifiers\":2304, \"carbonKeyCode\":34, \"extra\":true}"), (ShortcutValue{34, 2304}));
}

TEST(InAppShortcut, StoredTextReadsByTheRule) {
    const ShortcutValue def = S::defaultFocusSearch;
    const struct {
        const char16_t* stored;
        // An empty optional means disabled, not unreadable.
        std::optional<ShortcutValue> read;
    } table[] = {
        {u"", def},
        {u"null", std::nullopt},                          // disabled
        {u"{not json", def},
        {u"[3,256]", def},
        {u"{\"carbonKeyCode\":3}", def},
        {u"{\"carbonKeyCode\":\"3\",\"carbonModifiers\":256}", def},
        {u"{\"carbonKeyCode\":3.0,\"carbonModifiers\":256}", def},
        {u"{\"carbonKeyCode\":-1,\"carbonModifiers\":256}", def},
        {u"{\"carbonKeyCode\":99999999999999999999,\"carbonModifiers\":0}", def},
        {u"{\"carbonKeyCode\":3,\"carbonModifiers\":-256}", def},
        {u"{\"carbonKeyCode\":3,\"carbonModifiers\":1}", def},   // a bit we do not know
        {u"NULL", def},
        {u" null", def},
        {u"{\"carbonKeyCode\":49,\"carbonModifiers\":0}", ShortcutValue{49, 0}},
        {u"{\"carbonKeyCode\":3,\"carbonModifiers\":131072}", ShortcutValue{3, 131072}},
    };
    for (const auto& row : table) {
        const QString stored = QString::fromUtf16(row.stored);
        EXPECT_EQ(S::resolve(stored, def), row.read) << stored.toStdString();
    }
    EXPECT_EQ(S::resolve(QString(100000, QLatin1Char('{')), def), def); // huge text
}
