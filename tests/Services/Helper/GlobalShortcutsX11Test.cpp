/*
 * Tests global shortcuts against a live X server by sending synthetic key presses and counting
 * handler calls. Each test gets fresh settings and its own GlobalShortcuts from the fixture,
 * registers handlers, then changes values or presses chords. Key events arrive through the Qt
 * event loop, so the tests wait for a count to be reached, and settle before claiming that nothing
 * more happened. Key grabs belong to the X server, which is why conflicts with another client and
 * lock keys matter here.
 */
#include "Services/Helper/GlobalShortcuts.h"

#include "DesignSystem/InAppShortcutRecorder.h"
#include "Extensions/Settings.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Last: Xlib defines macros (None, Bool, KeyPress) that clash with everything above.
#include "X11TestInput.h"

#include <memory>

using namespace vessa;

namespace {

// Member order matters: shortcuts is built on settings and settings on a path in dir, and
// destruction runs in reverse, so each is gone before what it relies on.
class GlobalShortcutFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the pointers are not
        // used while still null.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
        ASSERT_TRUE(input.ok());
        settings = std::make_unique<Settings>(dir.filePath("settings.json"));
        shortcuts = std::make_unique<GlobalShortcuts>(*settings);
        ASSERT_TRUE(shortcuts->isAvailable());
    }
    QTemporaryDir dir;
    X11TestInput input;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<GlobalShortcuts> shortcuts;
};

} // namespace

using GlobalShortcut = GlobalShortcutFixture;

TEST_F(GlobalShortcut, DefaultCombinationsFireOnceEach) {
    int search = 0;
    int insert = 0;
    shortcuts->onKeyDown(GlobalShortcuts::focusSearch, [&] { ++search; });
    shortcuts->onKeyDown(GlobalShortcuts::insertIntoEditor, [&] { ++insert; });
    // Checking the grab first tells a refused grab apart from a key press that never arrived.
    ASSERT_TRUE(shortcuts->isGrabbed(GlobalShortcuts::focusSearch));
    ASSERT_TRUE(shortcuts->isGrabbed(GlobalShortcuts::insertIntoEditor));

    input.chord({XK_Control_L, XK_Alt_L}, XK_space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search == 1; }, 5000)) << "search == 1";
    input.chord({XK_Control_L, XK_Alt_L}, XK_i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return insert == 1; }, 5000)) << "insert == 1";
    // The waits above stop at the first call, so a second, unwanted one would only show after some
    // more time.
    settle();
    EXPECT_EQ(search, 1);
    EXPECT_EQ(insert, 1);
    // Another modifier set is another combination.
    input.chord({XK_Control_L, XK_Alt_L, XK_Shift_L}, XK_space);
    // Shift makes a different modifier state, and the Ctrl+Alt+Space grab must not match it.
    settle();
    EXPECT_EQ(search, 1);
}

TEST_F(GlobalShortcut, ReRecordingFreesTheOldCombinationAndTheNewOneFiresWithNumLock) {
    int first = 0;
    int second = 0;
    shortcuts->onKeyDown(GlobalShortcuts::focusSearch, [&] { ++first; });
    shortcuts->onKeyDown(GlobalShortcuts::focusSearch, [&] { ++second; }); // replaces the first
    // Key code 3 is F, and command with option gives 2304, which is pressed as Ctrl+Alt on X11.
    shortcuts->setShortcut(GlobalShortcuts::focusSearch, ShortcutValue{3, CarbonModifier::command | CarbonModifier::option});
    EXPECT_EQ(settings->stringValue("GlobalShortcut.focusSearch"), "{\"carbonKeyCode\":3,\"carbonModifiers\":2304}");
    ASSERT_TRUE(shortcuts->isGrabbed(GlobalShortcuts::focusSearch));

    input.chord({XK_Control_L, XK_Alt_L}, XK_space); // the old one is dead
    settle();
    EXPECT_EQ(second, 0);

    // NumLock sets Mod2 in the state of every key event, and an X grab matches modifiers exactly.
    // The shortcut therefore has to be grabbed with that bit as well, or it would go dead while
    // NumLock is on.
    input.tap(XK_Num_Lock);
    ASSERT_TRUE(input.modifierState() & Mod2Mask) << "NumLock did not turn on";
    input.chord({XK_Control_L, XK_Alt_L}, XK_f);
    // The lock state lives in the X server and outlasts this test, so it is switched back before
    // anything can fail on the count.
    input.tap(XK_Num_Lock);
    EXPECT_FALSE(input.modifierState() & Mod2Mask);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second == 1; }, 5000)) << "second == 1";
    EXPECT_EQ(first, 0);

    // Disabled: nothing grabbed, nothing fires.
    shortcuts->setShortcut(GlobalShortcuts::focusSearch, std::nullopt);
    EXPECT_EQ(settings->stringValue("GlobalShortcut.focusSearch"), "null");
    EXPECT_FALSE(shortcuts->isGrabbed(GlobalShortcuts::focusSearch));
    input.chord({XK_Control_L, XK_Alt_L}, XK_f);
    settle();
    EXPECT_EQ(second, 1);
}

// A second X connection plays the other program. X lets only one client hold a given key and
// modifier combination on a window, so the attempt to take it here must fail and be reported.
TEST_F(GlobalShortcut, CombinationHeldByAnotherClientGivesAWarning) {
    X11TestInput other;
    ASSERT_TRUE(other.ok());
    Display* d = other.display();
    XGrabKey(d, XKeysymToKeycode(d, XK_F12), ControlMask | Mod1Mask, DefaultRootWindow(d), False, GrabModeAsync,
             GrabModeAsync);
    // Xlib buffers requests. Syncing makes the server process this grab before setShortcut tries
    // its own, otherwise the order of the two would be open.
    XSync(d, False);

    int fired = 0;
    shortcuts->onKeyDown(GlobalShortcuts::insertIntoEditor, [&] { ++fired; });
    testing::internal::CaptureStdout();
    // 111 is the code for F12, as the expected warning text shows. The output is captured around
    // this one call, so the warning must be printed before it returns.
    shortcuts->setShortcut(GlobalShortcuts::insertIntoEditor, ShortcutValue{111, CarbonModifier::command | CarbonModifier::option});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("⚠️ Global shortcut insertIntoEditor (Ctrl+Alt+F12) is taken by another program"), std::string::npos)
        << out;
    EXPECT_FALSE(shortcuts->isGrabbed(GlobalShortcuts::insertIntoEditor));
    // The value is stored all the same; the user sees it and can pick another.
    EXPECT_EQ(shortcuts->shortcut(GlobalShortcuts::insertIntoEditor), (ShortcutValue{111, 2304}));
}

TEST_F(GlobalShortcut, AStoredChangeFromElsewhereRegrabs) {
    int fired = 0;
    shortcuts->onKeyDown(GlobalShortcuts::insertIntoEditor, [&] { ++fired; });
    // The value goes in through Settings, not setShortcut, so the grab on P can only come from
    // GlobalShortcuts noticing the change.
    ASSERT_TRUE(settings->setValue("GlobalShortcut.insertIntoEditor", QStringLiteral("{\"carbonKeyCode\":35,\"carbonModifiers\":2304}")));
    input.chord({XK_Control_L, XK_Alt_L}, XK_p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000)) << "fired == 1";
}

// A held grab would send the key press to the shortcut handler and the recorder would never see
// it, so recording has to release the grab and take it back afterwards.
TEST_F(GlobalShortcut, WhileARecorderRecordsTheGrabsLetGoSoItCanTakeTheCombination) {
    int fired = 0;
    shortcuts->onKeyDown(GlobalShortcuts::focusSearch, [&] { ++fired; });
    shortcuts->setShortcut(GlobalShortcuts::focusSearch, ShortcutValue{3, 2304}); // Ctrl+Alt+F
    QWidget window;
    window.setGeometry(50, 50, 300, 80);
    auto* recorder = shortcuts->makeRecorder(GlobalShortcuts::focusSearch, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The field gets its focus policy some time after it is made, so the test waits for that
    // before focusing it the way a click would.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->field()->focusPolicy() == Qt::StrongFocus; }, 5000)) << "recorder->field()->focusPolicy() == Qt::StrongFocus";
    recorder->field()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(recorder->field()->isRecording());
    EXPECT_FALSE(shortcuts->isGrabbed(GlobalShortcuts::focusSearch));

    input.chord({XK_Control_L, XK_Alt_L}, XK_f); // the same combination, re-recorded
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!recorder->field()->isRecording()); }, 5000)) << "!recorder->field()->isRecording()";
    // Zero calls shows that the chord went to the recorder alone.
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(shortcuts->shortcut(GlobalShortcuts::focusSearch), (ShortcutValue{3, 2304}));
    // The recorded value equals the old one, yet the grab must still come back; relying on a value
    // change to grab again would leave the shortcut dead.
    ASSERT_TRUE(shortcuts->isGrabbed(GlobalShortcuts::focusSearch));
    input.chord({XK_Control_L, XK_Alt_L}, XK_f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000)) << "fired == 1";
}
