/*
 * Checks how shortcut values are stored as JSON text in the settings and read back, without
 * pressing keys. It writes both through GlobalShortcuts and straight into Settings, because the
 * two must agree at every moment. The recorder made at the end has to follow the same stored
 * value.
 */
#include "Services/Helper/GlobalShortcuts.h"

#include "DesignSystem/InAppShortcutRecorder.h"
#include "Extensions/Settings.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace vessa;

TEST(GlobalShortcutStore, ValuesStoreUnderTheirNamesAndReadByTheRule) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.json"));
    GlobalShortcuts shortcuts(settings);
    if (QGuiApplication::platformName() != "xcb") {
        EXPECT_FALSE(shortcuts.isAvailable()); // offscreen: values only
    }
    // With nothing stored yet, the built-in defaults are returned. The X11 tests press these as
    // Ctrl+Alt+Space and Ctrl+Alt+I.
    EXPECT_EQ(shortcuts.shortcut(GlobalShortcuts::focusSearch), (ShortcutValue{49, 2304}));
    EXPECT_EQ(shortcuts.shortcut(GlobalShortcuts::insertIntoEditor), (ShortcutValue{34, 2304}));
    EXPECT_EQ(shortcuts.shortcut("noSuchName"), std::nullopt);

    // Stored null means the user switched the shortcut off, so it reads as no value. Malformed
    // JSON, a negative key code or a value that is not text falls back to the default instead.
    const struct {
        QVariant stored;
        std::optional<ShortcutValue> read;
    } table[] = {
        {QStringLiteral("null"), std::nullopt},
        {QStringLiteral(""), ShortcutValue{49, 2304}},
        {QStringLiteral("{bad"), ShortcutValue{49, 2304}},
        {QStringLiteral("{\"carbonKeyCode\":-5,\"carbonModifiers\":0}"), ShortcutValue{49, 2304}},
        {QVariant(qlonglong(12)), ShortcutValue{49, 2304}}, // another kind
        {QStringLiteral("{\"carbonKeyCode\":3,\"carbonModifiers\":256}"), ShortcutValue{3, 256}},
    };
    for (const auto& row : table) {
        ASSERT_TRUE(settings.setValue("GlobalShortcut.focusSearch", row.stored));
        EXPECT_EQ(shortcuts.shortcut(GlobalShortcuts::focusSearch), row.read) << row.stored.toString().toStdString();
    }

    int calls = 0;
    shortcuts.onKeyDown(GlobalShortcuts::focusSearch, [&] { ++calls; });
    // Clearing writes the text null instead of leaving the key out, because a missing key would
    // bring the default back.
    shortcuts.setShortcut(GlobalShortcuts::focusSearch, std::nullopt);
    EXPECT_EQ(settings.stringValue("GlobalShortcut.focusSearch"), "null");
    shortcuts.setShortcut(GlobalShortcuts::focusSearch, ShortcutValue{3, 2304});
    EXPECT_EQ(settings.stringValue("GlobalShortcut.focusSearch"), "{\"carbonKeyCode\":3,\"carbonModifiers\":2304}");
    if (!shortcuts.isAvailable()) {
        EXPECT_FALSE(shortcuts.isGrabbed(GlobalShortcuts::focusSearch));
    }
    // Registering a handler and changing the value must not call it.
    EXPECT_EQ(calls, 0);

    // The General tab's recorder shows the stored value and follows changes.
    std::unique_ptr<InAppShortcutRecorder> recorder(shortcuts.makeRecorder(GlobalShortcuts::focusSearch));
    EXPECT_EQ(recorder->field()->text(), "Ctrl+Alt+F");
    // This bypasses both the recorder and setShortcut. No event loop turn follows, so the field
    // has to update within the call.
    ASSERT_TRUE(settings.setValue("GlobalShortcut.focusSearch", QStringLiteral("null")));
    EXPECT_EQ(recorder->field()->text(), "");
}
