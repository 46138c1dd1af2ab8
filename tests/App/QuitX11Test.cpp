// The vessa program on a real X display under openbox, quit with Ctrl+Q while the search field has
// focus, after its history was opened and closed. The window is torn down with the field still
// focused, which once let its focus-out handler rebuild the drop-down inside a half-destroyed
// window: some quits ended in SIGSEGV after the clean-up had answered.
#include "Features/SearchBar/SearchHistoryManager.h"

#include "tests/App/AppX11Fixture.h"

namespace {

class QuitX11 : public vessa::test::AppOnX11 {
protected:
    void SetUp() override {
        AppOnX11::SetUp();
        if (HasFatalFailure()) return;
        // One search in the history for the field's Down key to open.
        vessa::Settings settings(settingsPath());
        vessa::SearchHistoryManager history(settings);
        vessa::SearchCriteria rain;
        rain.text = QStringLiteral("rain");
        history.add(rain);
        ASSERT_EQ(history.entries().size(), 1);
    }
};

} // namespace

TEST_F(QuitX11, CtrlQWithTheSearchFieldFocusedEndsWithZeroThirtyTimesInARow) {
    constexpr int kQuits = 30;
    for (int run = 1; run <= kQuits; ++run) {
        SCOPED_TRACE(testing::Message() << "quit " << run << " of " << kQuits);
        start();
        ASSERT_TRUE(waitUntilActive()) << (app.state() == QProcess::NotRunning
                                               ? (app.exitStatus() == QProcess::CrashExit ? "crashed before it was active; "
                                                                                          : "ended before it was active with " +
                                                                                                std::to_string(app.exitCode()) + "; ")
                                               : std::string("still running but never active; "))
                                       << app.readAll().toStdString();
        // Ctrl+F focuses the field; Down on the empty field opens the history, Escape closes it,
        // and Down opens it again, so the window goes with the drop-down showing its rows.
        input.chord({XK_Control_L}, XK_f);
        input.tap(XK_Down);
        input.tap(XK_Escape);
        input.tap(XK_Down);
        settle(100);
        input.chord({XK_Control_L}, XK_q);
        ASSERT_TRUE(app.waitForFinished(60'000)) << "no exit after Ctrl+Q: " << app.readAll().toStdString();
        const std::string output = app.readAll().toStdString();
        ASSERT_EQ(app.exitStatus(), QProcess::NormalExit) << output;
        ASSERT_EQ(app.exitCode(), 0) << output;
        // Ctrl+Q reached the app and ran its clean-up, not a signal or the watchdog.
        EXPECT_EQ(vessa::test::stopLines(output), vessa::test::cleanQuitLines()) << output;
    }
}
