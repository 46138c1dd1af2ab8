// The transport bar inside a pane: the play shortcut read from its stored text, go to start, the
// speaker and the volume rules, the readout, the enabled states and the insert button.
#include "tests/Features/Waveform/PaneHarness.h"

#include "DesignSystem/PlayPauseSpaceKeyInterceptor.h"
#include "Features/Waveform/EditorInsertButton.h"
#include "Features/Waveform/WaveformTransportBar.h"
#include "tests/support/CheckedLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>

namespace vessa::test {

namespace {

struct TransportBar : testing::Test {
    PaneHarness h;
    // Not owned, and fetched only after build(), which has to have set up the pane first.
    WaveformTransportBar* bar = nullptr;
    void SetUp() override {
        // Stored under the name that the tests give to row 42, so that showing this row finds
        // audio.
        h.buffers[QStringLiteral("Door Slam")] = generatedBuffer(65.5, 200);
        h.build();
        bar = h.pane->transportBar();
    }
};

} // namespace

TEST_F(TransportBar, ThePlayShortcutFollowsItsStoredText) {
    struct Case { QString stored; QKeySequence expected; };
    // The text null means that the shortcut was removed, whereas empty or unreadable text falls
    // back to Space. Key code 0 is a real key, here A, and must not be taken for a missing one.
    const std::vector<Case> cases{
        {QStringLiteral("null"), QKeySequence()},
        {QString(), QKeySequence(Qt::Key_Space)},
        {QStringLiteral("{garbage"), QKeySequence(Qt::Key_Space)},
        {QStringLiteral("{\"carbonKeyCode\":0,\"carbonModifiers\":256}"), QKeySequence(Qt::CTRL | Qt::Key_A)},
        // A stored key that no Qt key stands for: no shortcut rather than a wrong one.
        {QStringLiteral("{\"carbonKeyCode\":200,\"carbonModifiers\":0}"), QKeySequence()},
    };
    for (const Case& c : cases) {
        (void)h.settings.setValue(SettingsKeys::playPauseInAppShortcut.name, c.stored);
        // Read straight after the setting is written, so the bar has to follow the change without
        // being built again.
        EXPECT_EQ(bar->playPauseShortcut()->key(), c.expected) << c.stored.toStdString();
        // A removed shortcut is disabled as well as empty.
        EXPECT_EQ(bar->playPauseShortcut()->isEnabled(), !c.expected.isEmpty()) << c.stored.toStdString();
    }
}

TEST_F(TransportBar, SpaceTogglesPlaybackButAFocusedFieldKeepsIt) {
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 65.5)));
    auto* field = new QLineEdit(h.window.get());
    h.window->layout()->addWidget(field);
    h.window->activateWindow();
    // Widgets get keyboard focus only in an active window, so the focus steps below depend on
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
    // The field must take the key as text, and the player must stay as it was.
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), " ");
    EXPECT_FALSE(h.player.isPlaying());

    // With the focus away from the text field, the same key now reaches the shortcut and starts
    // playback.
    h.pane->setFocus();
    QTest::keyClick(h.pane, Qt::Key_Space);
    EXPECT_TRUE(h.player.isPlaying());

    // A key the results table's interceptor takes toggles once, not twice.
    auto* table = new QWidget(h.window.get());
    // A plain QWidget accepts no focus by default, and without focus the key would not be sent to
    // it.
    table->setFocusPolicy(Qt::StrongFocus);
    h.window->layout()->addWidget(table);
    table->show();
    PlayPauseSpaceKeyInterceptor interceptor(table);
    // This source is static and so outlives the interceptor; the last line of the test clears it
    // again for the tests that follow.
    PlayPauseSpaceKeyInterceptor::setShortcutTextSource([] { return QString(); });
    int toggles = 0;
    // The handler toggles the player itself. If the shortcut fired as well, the count would still
    // be 1 but the player would be running again, so both are checked.
    interceptor.handler = [&] { ++toggles; h.player.togglePlayPause(); };
    interceptor.isActive = [] { return true; };
    interceptor.makeActive();
    table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }, 5000));
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(h.player.isPlaying()) << "paused once by the interceptor, not toggled back by the shortcut";
    PlayPauseSpaceKeyInterceptor::setShortcutTextSource({});
}

TEST_F(TransportBar, GoToStartSeeksToTheRangeOrTheBeginning) {
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 65.5)));
    // With a range set, the button goes to its lower end, 2.0, and not to the start of the file.
    h.player.setActiveSelection(RangeMath::TimeRange{2.0, 5.0});
    h.player.seek(4.0);
    QTest::mouseClick(bar->goToStartButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 2.0);
    // Without a range the same click from the same position goes to 0.
    h.player.setActiveSelection(std::nullopt);
    h.player.seek(4.0);
    QTest::mouseClick(bar->goToStartButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(h.player.currentTime(), 0.0);
}

TEST_F(TransportBar, TheSpeakerAndTheSliderFollowTheMuteRules) {
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 65.5)));
    // The symbol changes at exactly 0.5, which already counts as loud, and 0 shows the slash.
    for (const auto& [volume, symbol] : {std::pair{0.49f, "speaker.wave.1.fill"}, std::pair{0.5f, "speaker.wave.2.fill"},
                                         std::pair{0.0f, "speaker.slash.fill"}}) {
        h.player.setVolume(volume);
        EXPECT_EQ(bar->speakerSymbol(), symbol) << volume;
    }
    // Stored 0.3, not muted, the player at 1.0 as after a start: mute, then back to 0.3.
    (void)h.settings.setValue(SettingsKeys::audioPlayVolume.name, 0.3);
    // The player and the stored value differ on purpose, so the checks can tell which of them each
    // control uses.
    h.player.setVolume(1.0f);
    // The slider counts in thousandths: 1000 is a volume of 1.0, and 600 further down is 0.6.
    EXPECT_EQ(bar->volumeSlider()->value(), 1000) << "the slider shows the player, not the store";
    QTest::mouseClick(bar->speakerButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(h.player.volume(), 0.0f);
    EXPECT_EQ(h.settings.boolValue(SettingsKeys::audioPlayMute.name), true);
    QTest::mouseClick(bar->speakerButton(), Qt::LeftButton);
    // Muting leaves the stored volume alone, and unmuting goes back to it: 0.3, not the 1.0 that
    // was playing before.
    EXPECT_FLOAT_EQ(h.player.volume(), 0.3f);
    EXPECT_EQ(h.settings.boolValue(SettingsKeys::audioPlayMute.name), false);
    // Muted, then the slider moved to 0.6: unmuted at 0.6.
    QTest::mouseClick(bar->speakerButton(), Qt::LeftButton);
    // Relies on the click above having muted the player again. Moving the slider clears the mute
    // flag and also stores the new volume.
    bar->volumeSlider()->setValue(600);
    EXPECT_EQ(h.settings.boolValue(SettingsKeys::audioPlayMute.name), false);
    EXPECT_FLOAT_EQ(h.player.volume(), 0.6f);
    EXPECT_EQ(h.settings.doubleValue(SettingsKeys::audioPlayVolume.name), 0.6);
    // Slid to 0: silent, the mute flag untouched.
    bar->volumeSlider()->setValue(0);
    EXPECT_FLOAT_EQ(h.player.volume(), 0.0f);
    // Silence by the slider and silence by mute are separate states, so reaching 0 must not set
    // the flag.
    EXPECT_EQ(h.settings.boolValue(SettingsKeys::audioPlayMute.name), false);
}

TEST_F(TransportBar, TheReadoutAndTheEnabledStates) {
    // The controls that need exactly one focused file. The insert button is left out because it
    // stays usable in all three states checked here.
    auto controls = [&] {
        return std::vector<QWidget*>{bar->goToStartButton(), bar->playButton(), bar->loopButton(), bar->volumeSlider(),
                                     bar->effectMenu(), bar->waveformModeButton()};
    };
    EXPECT_FALSE(bar->readout()->isVisible()) << "no focused row: no readout";
    for (QWidget* w : controls()) EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_TRUE(bar->insertButton()->isEnabled());

    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 65.5)));
    h.player.seek(3.25);
    // 65.5 s is one minute and 5.5 seconds; the position comes first, then the duration.
    EXPECT_EQ(bar->readout()->text(), "00:03.25 / 01:05.50");
    for (QWidget* w : controls()) EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();

    // With several files selected the controls go off, but the readout stays for the focused one.
    h.pane->setSelectedFileCount(3); // one of them focused
    EXPECT_TRUE(bar->readout()->isVisible());
    for (QWidget* w : controls()) EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_TRUE(bar->insertButton()->isEnabled());
}

TEST_F(TransportBar, WithoutAnAudioDeviceTheReadoutSaysSoInsteadOfRunningAClock) {
    // Registered now for the second load at the end of the test, which needs a different row.
    h.buffers[QStringLiteral("Rain")] = generatedBuffer(4.0, 200);
    // Must be set before the row is shown, because the load is what looks for an output.
    h.noOutputDevice = true;
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 65.5)));
    ASSERT_FALSE(h.player.outputAvailable());
    EXPECT_EQ(bar->readout()->text(), "No audio device");
    EXPECT_TRUE(bar->readout()->isVisible());
    EXPECT_TRUE(bar->playButton()->isEnabled()) << "the silent preview still plays and moves the playhead";

    bar->playButton()->click();
    ASSERT_TRUE(h.player.isPlaying());
    // The silent output runs in real time here, so the test waits for progress instead of stepping
    // a clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.player.currentTime() > 0.1; }, 5000)) << "the silent output's clock runs";
    // Checked again during playback and after a seek, since both move the position and could write
    // the time over the message.
    EXPECT_EQ(bar->readout()->text(), "No audio device");
    h.player.seek(3.25);
    EXPECT_EQ(bar->readout()->text(), "No audio device");
    // The second click pauses, so the next row is loaded with playback at rest.
    bar->playButton()->click();

    // A device that has come back is found by the next load, and the clock shows again.
    h.noOutputDevice = false;
    ASSERT_TRUE(h.show(h.row(43, QStringLiteral("Rain"), 4.0)));
    EXPECT_TRUE(h.player.outputAvailable());
    EXPECT_EQ(bar->readout()->text(), "00:00.00 / 00:04.00");
}

TEST_F(TransportBar, TheInsertButtonOpensTheEditorsTabOrInsertsOncePerClick) {
    EditorInsertButton* insert = bar->insertButton();
    EXPECT_EQ(insert->text(), "Choose an Editor to Insert Into");
    EXPECT_EQ(insert->toolTip(), "Choose an editor for insertion");
    // No editor is installed yet, so the click leads to the settings and leaves the editors tab
    // selected there.
    QTest::mouseClick(insert, Qt::LeftButton);
    EXPECT_EQ(h.settings.stringValue(SettingsKeys::settingsSelectedTab.name), "editors");
    EXPECT_EQ(h.calls.count("openSettings"), 1);

    int inserts = 0;
    // The first function supplies the editor's name, the second does the insertion. The button's
    // text is checked right after, so it must change on install, without a click.
    h.hooks.install([] { return std::optional<QString>(QStringLiteral("Wave Editor")); }, [&] { ++inserts; });
    EXPECT_EQ(insert->text(), "Insert into Wave Editor");
    EXPECT_EQ(insert->toolTip(), "Insert the selected audio into the editor");
    QTest::mouseClick(insert, Qt::LeftButton);
    EXPECT_EQ(inserts, 1);
    // Still 1 from the first click: with an editor present the button inserts and no longer opens
    // the settings.
    EXPECT_EQ(h.calls.count("openSettings"), 1);
}

} // namespace vessa::test

namespace vessa::test {

TEST_F(TransportBar, CheckedLoopAndDisplayModeShowTheAccentInBothThemes) {
    ASSERT_TRUE(h.show(h.row(42, QStringLiteral("Door Slam"), 65.5)));
    ASSERT_TRUE(bar->loopButton()->isEnabled());
    for (const Theme& theme : bothThemes()) {
        // Lives for one pass of the loop, so each theme is measured under its own palette.
        ScopedAppPalette scoped(theme.palette);
        const auto [off, on] = checkedLook(bar->loopButton());
        // The values are distances from the highlight colour, so the checked look must have the
        // smaller one, by more than the margin.
        EXPECT_GT(off - on, kAccentMargin) << theme.name << ": loop off " << off << ", on " << on;
        // The two halves of the display switch, one checked at a time: the checked one carries the accent.
        h.pane->setDisplayMode(AudioDisplayMode::waveform);
        // The second theme begins in the spectrogram mode left by the first, so the mode is set
        // explicitly and confirmed before measuring.
        ASSERT_TRUE(bar->waveformModeButton()->isChecked());
        const double waveformOn = distanceFromHighlight(bar->waveformModeButton());
        const double spectrogramOff = distanceFromHighlight(bar->spectrogramModeButton());
        EXPECT_GT(spectrogramOff - waveformOn, kAccentMargin) << theme.name;
        h.pane->setDisplayMode(AudioDisplayMode::spectrogram);
        ASSERT_TRUE(bar->spectrogramModeButton()->isChecked());
        // The roles are swapped now, and so is the subtraction: the waveform button is the one
        // further from the accent.
        EXPECT_GT(distanceFromHighlight(bar->waveformModeButton()) - distanceFromHighlight(bar->spectrogramModeButton()),
                  kAccentMargin)
            << theme.name;
    }
}

} // namespace vessa::test
