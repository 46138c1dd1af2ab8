/*
 * Checks the translation between Carbon key codes, Qt keys, X keysyms and the text shown to the
 * user. One test walks the whole code range for consistency, and the others pin fixed values,
 * including key events whose Qt key differs from the key that was pressed.
 */
#include "DesignSystem/ShortcutKeys.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace vessa;
namespace K = vessa::ShortcutKeys;

TEST(ShortcutKeys, EveryCodeRoundTripsThroughQtKeys) {
    int mapped = 0;
    for (int code = 0; code <= 127; ++code) {
        const auto key = K::qtKeyFromCarbon(code);
        // Codes without a Qt key are skipped, so the count below is needed: an almost empty table
        // would otherwise pass.
        if (!key) continue;
        ++mapped;
        EXPECT_EQ(K::carbonFromQtKey(*key), code) << code;
        EXPECT_TRUE(K::keysymFromCarbon(code).has_value()) << code;
    }
    EXPECT_GE(mapped, 80);
    EXPECT_EQ(K::qtKeyFromCarbon(3), Qt::Key_F);
    EXPECT_EQ(K::qtKeyFromCarbon(49), Qt::Key_Space);
    EXPECT_EQ(K::qtKeyFromCarbon(34), Qt::Key_I);
    EXPECT_EQ(K::keysymFromCarbon(34), 0x69u); // XK_i
    EXPECT_EQ(K::qtKeyFromCarbon(10), std::nullopt); // the ISO key: not on the US layout
}

TEST(ShortcutKeys, ModifiersMapCommandToCtrlOptionToAltControlToMeta) {
    EXPECT_EQ(K::qtModifiers(CarbonModifier::command), Qt::ControlModifier);
    EXPECT_EQ(K::qtModifiers(CarbonModifier::option), Qt::AltModifier);
    EXPECT_EQ(K::qtModifiers(CarbonModifier::control), Qt::MetaModifier);
    EXPECT_EQ(K::qtModifiers(CarbonModifier::shift), Qt::ShiftModifier);
    EXPECT_EQ(K::qtModifiers(CarbonModifier::function), Qt::NoModifier);
    // 2304 is command 256 plus option 2048.
    EXPECT_EQ(K::carbonModifiers(Qt::ControlModifier | Qt::AltModifier), 2304);
    // The keypad flag has no Carbon counterpart here and is dropped.
    EXPECT_EQ(K::carbonModifiers(Qt::KeypadModifier | Qt::ShiftModifier), CarbonModifier::shift);
}

TEST(ShortcutKeys, DisplayTextIsQtsNativeForm) {
    EXPECT_EQ(K::displayText({49, 2304}), "Ctrl+Alt+Space");
    EXPECT_EQ(K::displayText({34, 2304}), "Ctrl+Alt+I");
    EXPECT_EQ(K::displayText({3, 256}), "Ctrl+F");
    EXPECT_EQ(K::displayText({49, 0}), "Space");
    // Code 10 has no Qt key, so there is no text to show.
    EXPECT_EQ(K::displayText({10, 0}), "");
}

TEST(ShortcutKeys, KeyEventsGiveValuesButLoneModifiersAndUnknownKeysDoNot) {
    QKeyEvent ctrlF(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(K::fromKeyEvent(ctrlF), (ShortcutValue{3, 256}));
    // Shift+1 arrives as the exclamation mark, and has to be traced back to the 1 key, code 18,
    // with shift as 512.
    QKeyEvent shiftOne(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, "!");
    EXPECT_EQ(K::fromKeyEvent(shiftOne), (ShortcutValue{18, 512}));
    // Backtab already means Shift+Tab, so shift is added to the Tab code 48 although the event
    // carries no modifier.
    QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::NoModifier);
    EXPECT_EQ(K::fromKeyEvent(backtab), (ShortcutValue{48, 512}));
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(K::fromKeyEvent(shift), std::nullopt);
    QKeyEvent volume(QEvent::KeyPress, Qt::Key_VolumeUp, Qt::NoModifier);
    EXPECT_EQ(K::fromKeyEvent(volume), std::nullopt);
}
