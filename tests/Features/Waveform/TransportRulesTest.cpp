/*
 * Checks the value rules of a transport bar first: shortcut text, speaker symbol, mute and slider
 * state, time readout and button texts. Those rules take values and return values, so their tests
 * need no pane or player, and the volume test feeds each result into the next call. The last two
 * tests cover objects that keep state. InsertionHooks is built fresh and tried before and after
 * its callbacks are installed, while the insertion context is one shared object, so its test
 * clears the clip before it starts and again at the end.
 */
#include "Features/Waveform/InsertionHooks.h"
#include "Features/Waveform/TransportRules.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"

#include <QSignalSpy>

#include <limits>

#include <gtest/gtest.h>

using namespace vessa;
using namespace vessa::TransportRules;

TEST(TransportBar, PlayPauseShortcutFromStoredText) {
    const ShortcutValue space = AppInAppShortcuts::defaultPlayPause;
    const ShortcutValue recorded{1, CarbonModifier::command};
    // The stored text null means that there is no shortcut, so the result is empty. Empty or
    // unparsable text falls back to the default instead.
    EXPECT_FALSE(playPauseShortcut(u"null"));
    EXPECT_EQ(playPauseShortcut(u""), space);
    EXPECT_EQ(playPauseShortcut(u"{garbage"), space);
    // Well-formed JSON is not enough: key code 999 is refused and gives the default too.
    EXPECT_EQ(playPauseShortcut(u"{\"carbonKeyCode\":999,\"carbonModifiers\":0}"), space);
    EXPECT_EQ(playPauseShortcut(AppInAppShortcuts::encode(recorded)), recorded);
}

TEST(TransportBar, SpeakerSymbolFollowsThePlayerVolume) {
    EXPECT_EQ(speakerSymbol(0.0f), "speaker.slash.fill");
    EXPECT_EQ(speakerSymbol(0.49f), "speaker.wave.1.fill");
    // The step from one wave to two lies at 0.5 itself, which already counts as the upper half.
    EXPECT_EQ(speakerSymbol(0.5f), "speaker.wave.2.fill");
    EXPECT_EQ(speakerSymbol(1.0f), "speaker.wave.2.fill");
}

TEST(TransportBar, MuteAndSliderSequences) {
    // Stored 0.3, not muted, the player still at its start-up 1.0: mute, then unmute to 0.3.
    VolumeState s{0.3, false, 1.0f};
    // Muting keeps the stored 0.3 and silences only the player, which is what lets the second
    // toggle bring 0.3 back.
    s = toggleMute(s);
    EXPECT_EQ(s, (VolumeState{0.3, true, 0.0f}));
    s = toggleMute(s);
    EXPECT_EQ(s, (VolumeState{0.3, false, 0.3f}));

    // Muted, slid to 0.6: unmuted at 0.6.
    s = slideVolume({0.3, true, 0.0f}, 0.6);
    EXPECT_EQ(s, (VolumeState{0.6, false, 0.6f}));

    // Slid to 0 leaves the flag; the next click mutes and the player stays silent.
    s = slideVolume({0.3, false, 0.3f}, 0.0);
    EXPECT_EQ(s, (VolumeState{0.0, false, 0.0f}));
    s = toggleMute(s);
    EXPECT_EQ(s, (VolumeState{0.0, true, 0.0f}));
    // A muted slider moved to 0 stays muted.
    EXPECT_EQ(slideVolume({0.5, true, 0.0f}, 0.0), (VolumeState{0.0, true, 0.0f}));
    // Out-of-range slider values never reach the player.
    EXPECT_EQ(slideVolume({0.5, false, 0.5f}, 7.0).playerVolume, 1.0f);
}

TEST(TransportBar, GoToStartReadoutAndInsertTexts) {
    EXPECT_DOUBLE_EQ(goToStartTime(RangeMath::TimeRange{2.0, 5.0}), 2.0);
    EXPECT_DOUBLE_EQ(goToStartTime(std::nullopt), 0.0);
    EXPECT_EQ(readoutText(3.25, 65.5), "00:03.25 / 01:05.50");
    // A duration that is not a number is shown as zero time, so the readout keeps its shape.
    EXPECT_EQ(readoutText(0, std::numeric_limits<double>::quiet_NaN()), "00:00.00 / 00:00.00");

    EXPECT_EQ(insertButtonTitle(std::nullopt), "Choose an Editor to Insert Into");
    EXPECT_EQ(insertButtonToolTip(std::nullopt), "Choose an editor for insertion");
    EXPECT_EQ(insertButtonTitle(QStringLiteral("Wave Editor")), "Insert into Wave Editor");
    EXPECT_EQ(insertButtonToolTip(QStringLiteral("Wave Editor")), "Insert the selected audio into the editor");
}

TEST(TransportBar, InsertionHooksAreEmptyUntilInstalled) {
    InsertionHooks hooks;
    EXPECT_FALSE(hooks.insertionEditorName());
    hooks.insertCurrentSelection(); // nothing installed: harmless

    QSignalSpy changed(&hooks, &InsertionHooks::insertionEditorChanged);
    std::optional<QString> editor = QStringLiteral("Wave Editor");
    int inserts = 0;
    // Both callbacks capture by reference, so later changes to the local variables show through
    // without a second install. Installing counts as a change of editor and emits the signal once.
    hooks.install([&] { return editor; }, [&] { ++inserts; });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(hooks.insertionEditorName(), QStringLiteral("Wave Editor"));
    hooks.insertCurrentSelection();
    EXPECT_EQ(inserts, 1);

    editor.reset();
    // Resetting the local optional emits nothing by itself; the owner of the callbacks has to
    // announce the change.
    hooks.notifyEditorChanged();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(hooks.insertionEditorName());
}

TEST(InsertionClip, SetReplacesAndClearRemovesTheClip) {
    DAWInsertionContext& context = DAWInsertionContext::shared();
    context.clearWaveformClip();
    EXPECT_FALSE(context.waveformClip());

    SearchResultFile first;
    first.id = 42;
    RawAudioBufferData buffer;
    buffer.pcmBuffer = PcmBuffer(std::vector<std::vector<float>>{{0.1f, 0.2f, 0.3f}}, 48000);
    buffer.sampleRate = 48000;
    buffer.duration = 3.0 / 48000;
    // The range is kept as given and is not measured against the buffer, which lasts only 3 /
    // 48000 s, or 62.5 microseconds.
    context.setWaveformClip(first, buffer, {1.0, 2.5});
    ASSERT_TRUE(context.waveformClip());
    EXPECT_EQ(context.waveformClip()->file.id, 42);
    EXPECT_EQ(context.waveformClip()->range, (RangeMath::TimeRange{1.0, 2.5}));
    EXPECT_EQ(context.waveformClip()->bufferData.pcmBuffer.frameLength(), 3u);

    SearchResultFile second;
    second.id = 7;
    // There is no clear between the two calls, so the second must replace file and range together.
    context.setWaveformClip(second, buffer, {0.0, 0.5});
    EXPECT_EQ(context.waveformClip()->file.id, 7);
    EXPECT_EQ(context.waveformClip()->range, (RangeMath::TimeRange{0.0, 0.5}));

    context.clearWaveformClip();
    EXPECT_FALSE(context.waveformClip());
}
