/*
 * Runs the shortcut recorder in real windows and checks what it shows, when it records and what it
 * writes. Most tests use a window whose recorder is bound to a plain string: they show it, wait
 * until it may take focus, focus the field to start recording, then send keys or clicks and read
 * the string and the write count. Empty stored text stands for the default, "null" for a disabled
 * shortcut, and a JSON object for a recorded one. One test binds to a settings store instead, to
 * see changes pass both ways.
 */
#include "DesignSystem/InAppShortcutRecorder.h"
#include "Extensions/Settings.h"

#include <QTemporaryDir>

#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace vessa;
namespace S = vessa::AppInAppShortcuts;

namespace {

// A window with the recorder over a stored text, as the General tab has it.
struct RecorderWindow {
    // Declared before the window, so it is destroyed after it: the recorder's binding reads and
    // writes this string through the captured pointer, which also means the struct must stay where
    // it was built.
    QString stored;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    InAppShortcutRecorder* recorder = nullptr;
    int writes = 0;

    explicit RecorderWindow(QString initial) : stored(std::move(initial)) {
        auto* layout = new QVBoxLayout(window.get());
        recorder = new InAppShortcutRecorder(
            S::shortcutBinding([this] { return stored; },
                               [this](const QString& text) {
                                   stored = text;
                                   ++writes;
                               },
                               S::defaultFocusSearch),
            window.get());
        layout->addWidget(recorder);
        window->resize(300, 120);
    }
    RecorderTextField* field() const { return recorder->field(); }
    // Shows the window and puts the recorder into recording.
    void showAndRecord() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The field accepts focus only some time after the window is shown, so the helper waits
        // for that. A failed ASSERT in here leaves just this helper, and the calling test carries
        // on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return field()->focusPolicy() == Qt::StrongFocus; }, 5000)) << "field()->focusPolicy() == Qt::StrongFocus";
        // Gaining focus is what starts recording; there is no separate call.
        field()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(field()->isRecording());
        ASSERT_EQ(field()->placeholderText(), "Press Shortcut");
    }
};

} // namespace

TEST(ShortcutRecorder, StoredTextShowsDefaultDisabledOrValue) {
    const struct {
        const char* stored;
        // Text that cannot be parsed and an object without modifiers both fall back to the
        // default, while "null" shows nothing.
        const char* shown;
    } table[] = {{"", "Ctrl+F"}, {"null", ""}, {"{oops", "Ctrl+F"}, {"{\"carbonKeyCode\":3}", "Ctrl+F"},
                 {"{\"carbonKeyCode\":49,\"carbonModifiers\":2304}", "Ctrl+Alt+Space"}};
    for (const auto& row : table) {
        RecorderWindow w(row.stored);
        EXPECT_EQ(w.field()->text(), row.shown) << row.stored;
        EXPECT_EQ(w.field()->placeholderText(), "Record Shortcut");
        EXPECT_EQ(w.stored, row.stored); // the bad text stays until the user records or clears
        EXPECT_EQ(w.writes, 0);
    }
}

TEST(ShortcutRecorder, NoFocusBeforeTheTurnAfterShowing) {
    RecorderWindow w("");
    w.window->show();
    // Read straight after show(), before events have run. With no focus policy yet, activating the
    // window cannot hand its first focus to the field and start a recording.
    EXPECT_EQ(w.field()->focusPolicy(), Qt::NoFocus);
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    EXPECT_FALSE(w.field()->hasFocus()); // the window's first focus never starts recording
    EXPECT_FALSE(w.field()->isRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.field()->focusPolicy() == Qt::StrongFocus; }, 5000)) << "w.field()->focusPolicy() == Qt::StrongFocus";
    w.field()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(w.field()->isRecording());
}

TEST(ShortcutRecorder, RecordsAKeyAndKeepsItFromWindowShortcuts) {
    RecorderWindow w("");
    int fired = 0;
    // Uses the very combination recorded below, so it would fire if the field let the key through
    // to the window's shortcuts.
    auto* shortcut = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_Space), w.window.get());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++fired; });
    w.showAndRecord();
    QTest::keyClick(w.field(), Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(w.stored, "{\"carbonKeyCode\":49,\"carbonModifiers\":2304}");
    EXPECT_EQ(w.field()->text(), "Ctrl+Alt+Space");
    EXPECT_FALSE(w.field()->isRecording());
    EXPECT_EQ(w.field()->placeholderText(), "Record Shortcut");

    // The same key again still writes (the settings hear it), without a text change.
    w.field()->setFocus();
    QTest::keyClick(w.field(), Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(w.writes, 2);
    // Plain Space is accepted as well: nothing refuses a combination.
    w.field()->setFocus();
    QTest::keyClick(w.field(), Qt::Key_Space);
    EXPECT_EQ(w.stored, "{\"carbonKeyCode\":49,\"carbonModifiers\":0}");
}

TEST(ShortcutRecorder, DeleteStoresNullEscapeKeepsLoneShiftRecordsNothing) {
    RecorderWindow w("");
    w.showAndRecord();
    // A lone modifier is no value yet, perhaps the start of a combination, so the field goes on
    // waiting.
    QTest::keyClick(w.field(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(w.field()->isRecording());
    EXPECT_EQ(w.writes, 0);
    QTest::keyClick(w.field(), Qt::Key_Escape);
    EXPECT_FALSE(w.field()->isRecording());
    EXPECT_EQ(w.writes, 0);
    // Escape wrote nothing, so the stored text is still empty and the default is shown again.
    EXPECT_EQ(w.field()->text(), "Ctrl+F");

    w.field()->setFocus();
    QTest::keyClick(w.field(), Qt::Key_Delete);
    // Delete is a command here, not a key to record: it disables the shortcut, which is stored
    // differently from the empty text that means the default.
    EXPECT_EQ(w.stored, "null");
    EXPECT_EQ(w.field()->text(), "");
    EXPECT_FALSE(w.field()->isRecording());
    // Delete in an empty field stores "null" again.
    w.field()->setFocus();
    QTest::keyClick(w.field(), Qt::Key_Backspace);
    EXPECT_EQ(w.stored, "null");
    // One write for Delete and one for Backspace, though the second changed nothing.
    EXPECT_EQ(w.writes, 2);
}

TEST(ShortcutRecorder, AKeyWithoutACodeKeepsRecording) {
    RecorderWindow w("");
    w.showAndRecord();
    // The volume key has no Carbon code, so it can neither be stored nor end the recording.
    QTest::keyClick(w.field(), Qt::Key_VolumeUp);
    EXPECT_TRUE(w.field()->isRecording());
    EXPECT_EQ(w.writes, 0);
}

TEST(ShortcutRecorder, MouseUpTwoPixelsOutsideKeepsRecordingFourStops) {
    RecorderWindow w("");
    w.showAndRecord();
    auto* field = w.field();
    // The point lies just past the field's right edge, translated to window coordinates. The click
    // goes to the window, so the field has to notice clicks that are not its own, with a tolerance
    // somewhere between 2 and 4 px.
    const QPoint twoOut = field->mapTo(w.window.get(), QPoint(field->width() + 2, field->height() / 2));
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, twoOut);
    EXPECT_TRUE(field->isRecording());
    const QPoint fourOut = field->mapTo(w.window.get(), QPoint(field->width() + 4, field->height() / 2));
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, fourOut);
    EXPECT_FALSE(field->isRecording());
    EXPECT_EQ(w.writes, 0);
}

TEST(ShortcutRecorder, TypedOrPastedTextNeverStaysAndClearingClears) {
    RecorderWindow w("");
    EXPECT_EQ(w.field()->text(), "Ctrl+F");
    w.field()->setText("hello");
    // QLineEdit::setText() does not emit textEdited, so the signal is sent by hand to imitate
    // typing. The field then puts its own text back.
    emit w.field()->textEdited("hello");
    EXPECT_EQ(w.field()->text(), "Ctrl+F");
    w.field()->setText("");
    // Empty edited text is the one edit that counts: it stores "null" just as Delete does.
    emit w.field()->textEdited(""); // the clear button
    EXPECT_EQ(w.stored, "null");
    EXPECT_EQ(w.field()->text(), "");
    EXPECT_TRUE(w.field()->isClearButtonEnabled());
}

TEST(ShortcutRecorder, BoundToTheSettingsStoreAndFollowsItsChanges) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.json"));
    // Made without a parent, so the test owns it. Being declared after the settings, it is
    // destroyed before them.
    auto recorder = std::unique_ptr<InAppShortcutRecorder>(
        InAppShortcutRecorder::forSetting(settings, SettingsKeys::playPauseInAppShortcut, S::defaultPlayPause));
    EXPECT_EQ(recorder->field()->text(), "Space");
    ASSERT_TRUE(settings.setValue(SettingsKeys::playPauseInAppShortcut.name, QStringLiteral("null")));
    // The field has followed the store by the time setValue() returns; no event loop turn is
    // needed.
    EXPECT_EQ(recorder->field()->text(), "");
    ASSERT_TRUE(settings.setValue(SettingsKeys::playPauseInAppShortcut.name, 42)); // another kind reads as the default
    EXPECT_EQ(recorder->field()->text(), "Space");
    // Calls the field's change handler directly, as if Ctrl+F had been recorded, to check the way
    // back into the store.
    recorder->field()->onChange(ShortcutValue{3, 256});
    EXPECT_EQ(settings.stringValue(SettingsKeys::playPauseInAppShortcut.name), "{\"carbonKeyCode\":3,\"carbonModifiers\":256}");
}

TEST(ShortcutRecorder, LeavingTheWindowEndsRecordingAndComingBackDoesNotRestartIt) {
    RecorderWindow w("");
    w.showAndRecord();
    EXPECT_TRUE(RecorderTextField::isAnyRecording());
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(QApplication::activeWindow() == &other); }, 5000)) << "QApplication::activeWindow() == &other";
    // Losing the active window ends recording, and the static flag for any recorder is cleared
    // with it.
    EXPECT_FALSE(w.field()->isRecording());
    EXPECT_FALSE(RecorderTextField::isAnyRecording());
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(QApplication::activeWindow() == w.window.get()); }, 5000)) << "QApplication::activeWindow() == w.window.get()";
    // Leaves time for a delayed return of focus, which might start recording again, before the
    // check.
    QTest::qWait(20);
    EXPECT_FALSE(w.field()->isRecording());
    // Had recording resumed, this key could be taken as a new shortcut and counted as a write.
    QTest::keyClick(w.window.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(w.writes, 0);
}

TEST(ShortcutRecorder, TabMovesOnWithoutRecording) {
    RecorderWindow w("");
    // Created after the recorder in the same window, so it comes next in the tab order.
    auto* next = new QLineEdit(w.window.get());
    w.window->layout()->addWidget(next);
    w.showAndRecord();
    QTest::keyClick(w.field(), Qt::Key_Tab);
    EXPECT_FALSE(w.field()->isRecording());
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(w.writes, 0);
    EXPECT_EQ(next->text(), ""); // the Tab was the recorder's, not typed anywhere
}
