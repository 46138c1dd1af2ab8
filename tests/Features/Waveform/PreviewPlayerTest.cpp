// The preview player on the null output with a stepped clock.
#include "../Effects/EffectTestSupport.h"

#include "Features/Reverse/ReverseEffect.h"
#include "Features/Waveform/AudioPlayerManager.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <condition_variable>

using namespace vessa;
using namespace vessa::test;
using namespace std::chrono_literals;

namespace {

// A render that waits until the test opens its gate.
struct Gate {
    // Guards open together with cv, so a waiter cannot test the flag and then miss the
    // notification.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // Atomic because the test polls it without the mutex while a render may be raising it.
    std::atomic<int> started{0};
    // Nothing sets open back to false, so renders that reach the gate after this call pass
    // straight through.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    void wait() {
        // Counted before blocking, so the test can tell that a render has entered the gate and is
        // held there.
        ++started;
        std::unique_lock lock(mutex);
        // The predicate covers both a spurious wake and a gate that was opened before this wait
        // began.
        cv.wait(lock, [&] { return open; });
    }
};

// Runs the player on a null output whose clock reads now, which only advance() moves. Waiting in
// real time for a render therefore uses up no playback time, and positions can be compared almost
// exactly.
struct PreviewPlayer : testing::Test {
    // Nanoseconds. The output's clock function holds its own reference, so it does not depend on
    // the lifetime of this member.
    std::shared_ptr<std::atomic<long long>> now = std::make_shared<std::atomic<long long>>(0);
    // Not owned: the factory in SetUp hands the output to the player and sets this pointer again
    // on each run.
    NullAudioOutput* output = nullptr;
    std::unique_ptr<AudioPlayerManager> player;
    // The chooser reads this member when it is called, so a test picks an effect by assigning it
    // before play().
    EffectChoice choice;

    void SetUp() override {
        player = std::make_unique<AudioPlayerManager>([this] {
            auto clock = now;
            auto out = std::make_unique<NullAudioOutput>([clock] { return std::chrono::nanoseconds(clock->load()); });
            output = out.get();
            return out;
        });
        player->setEffectChooser([this] { return choice; });
        load(10.0);
    }
    void load(double seconds, int channels = 1) {
        // At a rate of 1000 one frame is a millisecond: 10.0 s makes 10000 frames.
        const auto frames = std::size_t(seconds * 1000);
        RawAudioBufferData data{rampBuffer(channels, frames, 1000), 1000, seconds, 16, false};
        player->load(data);
    }
    // Waits until the current session's buffer plays on the output.
    bool scheduled() {
        return QTest::qWaitFor([&] { return player->scheduledSession() == player->playSession(); }, 5000);
    }
    // The clock must move before the progress update that reads it, and the event passes come last
    // so that they deliver what the step caused. An argument of 0.5 adds 500000000 ns.
    void advance(double seconds) {
        now->fetch_add((long long)(seconds * 1e9));
        player->updatePlaybackProgress();
        QCoreApplication::processEvents(); // a completion the output reported
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(PreviewPlayer, StartRulesOfASelection) {
    // The positions lie before, inside, at the upper end of and past the range 2 to 5. Only 3.0 is
    // kept; 5.0 counts as outside, so playback starts at 2.0 there too.
    struct Case { double position, start; };
    for (const auto& c : {Case{1.0, 2.0}, Case{3.0, 3.0}, Case{5.0, 2.0}, Case{7.0, 2.0}}) {
        // The previous round is still playing, and a seek during playback would start a session of
        // its own.
        player->pause();
        player->setActiveSelection(TimeRange{2.0, 5.0});
        player->seek(c.position);
        player->play();
        EXPECT_DOUBLE_EQ(player->currentTime(), c.start) << c.position;
        // The clock may move only once the buffer is scheduled, so that the 0.5 s counts from the
        // start of playback.
        ASSERT_TRUE(scheduled());
        advance(0.5);
        EXPECT_NEAR(player->currentTime(), c.start + 0.5, 1e-6) << c.position;
    }
}

TEST_F(PreviewPlayer, ASelectionEndsAtItsUpperBoundAndTheNextPlayStartsAtTheLower) {
    player->setActiveSelection(TimeRange{2.0, 5.0});
    player->seek(3.0);
    player->play();
    ASSERT_TRUE(scheduled());
    advance(1.5);
    EXPECT_NEAR(player->currentTime(), 4.5, 1e-6);
    // 4.5 + 0.6 is 5.1, past the bound: the player stops and reports exactly 5.0, without the
    // overshoot.
    advance(0.6);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 5.0);
    player->play();
    EXPECT_DOUBLE_EQ(player->currentTime(), 2.0);
}

TEST_F(PreviewPlayer, ASelectionLoops) {
    player->setLooping(true);
    player->setActiveSelection(TimeRange{2.0, 5.0});
    player->play();
    ASSERT_TRUE(scheduled());
    const auto first = player->playSession();
    // The range is 3 s long, so this step overshoots by 0.1 s. The new pass still begins at
    // exactly 2.0, under a new session number that has to be scheduled again before the clock
    // moves on.
    advance(3.1);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NE(player->playSession(), first);
    EXPECT_DOUBLE_EQ(player->currentTime(), 2.0);
    ASSERT_TRUE(scheduled());
    advance(1.0);
    EXPECT_NEAR(player->currentTime(), 3.0, 1e-6);
}

TEST_F(PreviewPlayer, TheFileEndRewindsOrLoops) {
    // Leaves 1 s of the 10 s file. With no selection, the end is learned from the output's
    // completion, which arrives through the event loop; hence the waits below.
    player->seek(9.0);
    player->play();
    ASSERT_TRUE(scheduled());
    advance(1.0); // the output reports the buffer played
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player->isPlaying(); }, 2000));
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);

    player->setLooping(true);
    player->seek(9.0);
    player->play();
    ASSERT_TRUE(scheduled());
    const auto first = player->playSession();
    advance(1.0);
    // A looping player stays in the playing state across the wrap, so the changed session number
    // is the sign that it happened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->playSession() != first; }, 2000));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
}

TEST_F(PreviewPlayer, SeekClampsAndOnlyRestartsWhilePlaying) {
    player->seek(-1);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0);
    player->seek(99);
    EXPECT_DOUBLE_EQ(player->currentTime(), 10);
    EXPECT_DOUBLE_EQ(player->progress(), 1.0);
    // NaN cannot be clamped, so the request is ignored and the earlier 10 stays.
    player->seek(std::nan(""));
    EXPECT_DOUBLE_EQ(player->currentTime(), 10);
    // At the very end nothing plays and isPlaying keeps its value.
    player->play();
    EXPECT_FALSE(player->isPlaying());
    player->seek(4);
    EXPECT_FALSE(player->isPlaying());
    player->play();
    ASSERT_TRUE(scheduled());
    const auto session = player->playSession();
    // During playback a seek needs a new buffer from the new position, hence a new session; 6 + 1
    // then gives 7.
    player->seek(6);
    EXPECT_NE(player->playSession(), session);
    ASSERT_TRUE(scheduled());
    advance(1);
    EXPECT_NEAR(player->currentTime(), 7, 1e-6);
}

TEST_F(PreviewPlayer, NothingToPlayWithoutABuffer) {
    // Drops the buffer loaded by SetUp. The duration is then 0, so progress() must give 0 rather
    // than divide by it, and the seek to 3 is clamped to 0.
    player->stop();
    player->play();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->progress(), 0);
    player->seek(3);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0);
}

TEST_F(PreviewPlayer, StopKeepsLoopAndVolumeAndLoadResets) {
    player->setLooping(true);
    player->setVolume(0.25f);
    player->setActiveSelection(TimeRange{1, 2});
    player->seek(1.5);
    player->stop();
    EXPECT_TRUE(player->isLooping());
    EXPECT_FLOAT_EQ(player->volume(), 0.25f);
    EXPECT_FALSE(player->activeSelection());
    EXPECT_DOUBLE_EQ(player->duration(), 0);
    load(4);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0);
    // Read from the output rather than the player: the kept volume must also have been passed on
    // by the time the load is done.
    EXPECT_FLOAT_EQ(output->volume(), 0.25f);
}

TEST_F(PreviewPlayer, AStaleCompletionIsIgnored) {
    player->play();
    ASSERT_TRUE(scheduled());
    const auto old = player->playSession();
    player->seek(5); // a new session
    ASSERT_TRUE(scheduled());
    ASSERT_TRUE(output->finished);
    // Imitates a completion that arrives late, carrying the number of the replaced session. Acting
    // on it would end the playback that the seek to 5 has just started.
    output->finished(old);
    QCoreApplication::processEvents();
    EXPECT_TRUE(player->isPlaying());
    advance(0.5);
    EXPECT_NEAR(player->currentTime(), 5.5, 1e-6);
}

TEST_F(PreviewPlayer, AGatedRenderIsDroppedAfterPauseStopSeekAndLoad) {
    // Each entry interrupts playback while its render is held. The one that stops also loads
    // again, because the next round needs a buffer.
    const std::vector<std::function<void()>> interruptions{
        [&] { player->pause(); }, [&] { player->stop(); load(10); }, [&] { player->seek(1); }, [&] { load(10); }};
    for (std::size_t i = 0; i < interruptions.size(); ++i) {
        // Shared with the renderer, so a render that is still waiting keeps its gate alive.
        auto gate = std::make_shared<Gate>();
        std::atomic<int> renders{0};
        player->setRenderer([gate, &renders](const EffectChoice&, const PcmBuffer& segment) {
            gate->wait();
            ++renders;
            return EffectRender{*ReverseRenderEngine::render(segment), true};
        });
        choice = EffectChoice{ReverseEffect{}};
        player->seek(0);
        player->play();
        // The interruption must fall in the middle of a render, so wait until one is held at the
        // gate.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->started.load() == 1; }, 5000));
        const auto renderSession = player->playSession();
        interruptions[i]();
        gate->release();
        // At least one, not exactly one: the seek during playback asks for another render.
        ASSERT_TRUE(QTest::qWaitFor([&] { return renders.load() >= 1; }, 5000));
        // Gives a late result time to come through the event loop, since its absence can only be
        // checked after a wait.
        QTest::qWait(100);
        EXPECT_NE(player->scheduledSession(), renderSession) << "interruption " << i;
        player->pause();
    }
}

TEST_F(PreviewPlayer, PlayheadFollowsReverse) {
    choice = EffectChoice{ReverseEffect{}};
    player->setActiveSelection(TimeRange{2.0, 6.0});
    player->play();
    ASSERT_TRUE(scheduled());
    // Each pair is a clock step and the expected position. Reversed audio runs down from the upper
    // bound: after 1, 2 and 3.5 s in total the playhead is at 6 - 1, 6 - 2 and 6 - 3.5.
    for (auto [t, p] : std::vector<std::pair<double, double>>{{1, 5}, {1, 4}, {1.5, 2.5}}) {
        advance(t);
        EXPECT_NEAR(player->currentTime(), p, 1e-6);
    }
    advance(0.6); // 4.1 s of output: the segment's length has played
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(PreviewPlayer, PlayheadFollowsTheSpeedMappings) {
    struct Case { SpeedEffectSettings settings; std::vector<std::pair<double, double>> steps; };
    const double k = 1.5 / 4.0; // 0.5 -> 2.0 over 4 s of source
    // The speed grows with the source position p as 0.5 + k * p, which integrates to this
    // exponential. With k = 0.375, one second gives about 2.607; min() holds the result at the
    // range's end, 6.
    auto ramp = [&](double t) { return 2.0 + std::min(4.0, 0.5 / k * (std::exp(k * t) - 1)); };
    // Steps are increments while ramp() takes the total time, hence 1.0, 2.0 and 2.5. In the last
    // case one second moves the playhead by 0.05, so a speed of 0.01 is played as 0.05.
    const std::vector<Case> cases{
        {{2.0, 2.0, false, true}, {{0.5, 3.0}, {0.5, 4.0}}},
        {{0.5, 2.0, false, false}, {{1.0, ramp(1.0)}, {1.0, ramp(2.0)}, {0.5, ramp(2.5)}}},
        {{0.01, 0.01, false, true}, {{1.0, 2.05}, {1.0, 2.1}}},
    };
    for (const auto& c : cases) {
        player->pause();
        choice = EffectChoice{c.settings};
        player->setRenderer([](const EffectChoice&, const PcmBuffer& segment) {
            return EffectRender{segment, true}; // the mapping, not the audio, is under test
        });
        player->setActiveSelection(TimeRange{2.0, 6.0});
        player->seek(2.0);
        player->play();
        ASSERT_TRUE(scheduled());
        for (auto [t, p] : c.steps) {
            advance(t);
            EXPECT_NEAR(player->currentTime(), p, 1e-6) << c.settings.menuTitle().toStdString();
            EXPECT_LE(player->currentTime(), 6.0);
        }
    }
}

TEST_F(PreviewPlayer, APluginTailRunsPastTheBoundButNeverPastTheDuration) {
    VST3Effect verb{"b|c", "c", "Verb", "", "b", ""};
    choice = EffectChoice{verb};
    player->setRenderer([](const EffectChoice&, const PcmBuffer& segment) {
        // Only the length matters: 2000 frames of the range plus 2000 of tail make 4 s of output
        // for a 2 s selection.
        std::vector<std::vector<float>> planes{std::vector<float>(segment.frameLength() + 2000)}; // a 2 s tail
        return EffectRender{PcmBuffer(std::move(planes), segment.sampleRate()), true};
    });
    player->setActiveSelection(TimeRange{7.0, 9.0});
    player->play();
    ASSERT_TRUE(scheduled());
    advance(2.5);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 9.5, 1e-6);
    // 3.4 s in total would put the playhead at 10.4, so it is held at the duration while the tail
    // plays on. The next step reaches 4.1 s, past the rendered 4 s, and playback ends.
    advance(0.9);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 10.0);
    advance(0.7);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(PreviewPlayer, WithoutADeviceTheNullOutputKeepsTheClockRunning) {
    if (!QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "this machine has an audio device";
    AudioPlayerManager player; // the default output choice, not the fixture's
    player.setEffectChooser([] { return EffectChoice{}; });
    // Capture surrounds the load alone, which is where the message is expected.
    testing::internal::CaptureStdout();
    player.load({rampBuffer(1, 2000, 1000), 1000, 2.0, 16, false});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(player.outputAvailable());
    EXPECT_NE(out.find("no audio output device: preview is silent"), std::string::npos) << out;
    player.play();
    // No test code steps the clock or updates the progress here, so only a lower limit on the
    // position can be checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentTime() > 0.05; }, 5000)) << "the playhead runs on the steady clock";
    player.stop();
}
