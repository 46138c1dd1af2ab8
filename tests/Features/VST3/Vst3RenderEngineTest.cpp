// VST3RenderEngine on the fixture bundles: instance reuse per key, the refused buffers, the tail,
// the rebuild after a failure, and the editor's error texts.
#include "tests/Features/VST3/Vst3AppSupport.h"
#include "tests/Features/VST3/Vst3TestSupport.h"

#include <cmath>
#include <future>

using namespace vessa;

namespace {

// Describes a class of the HostTestFx bundle without running a scan. The first field joins bundle
// path and class ID with '|'; the index picks the class and is also the index for its counters in
// terminates().
VST3Effect fixtureEffect(int index, const QString& name = QStringLiteral("Fixture")) {
    const QString bundle = QString::fromStdString(vst3test::hostTestFx());
    const QString classID = QString::fromStdString(hosttest::classIdText(index));
    return VST3Effect{bundle + '|' + classID, classID, name, QString(), bundle, QString()};
}

PcmBuffer ramp(int channels, std::size_t frames, double rate = 48000) {
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (auto& plane : planes)
        for (std::size_t i = 0; i < frames; ++i) plane[i] = float(i % 100) / 200.0f;
    return PcmBuffer(std::move(planes), rate);
}

// A running count that the tests share, so a test that wants an exact number takes a reading first
// and compares the difference.
int terminates(int index) { return vst3test::stats().componentTerminates[index]; }

} // namespace

TEST(VST3RenderEngine, InstanceKeyTruncatesTheRate) {
    const VST3Effect e{"x", "ABC", "n", "", "/b/Echo.vst3", ""};
    // The fraction of the rate is cut off, not rounded: 44100.9 gives 44100, so rates that differ
    // only after the point share an instance. The display name and the effect's own identifier
    // stay out of the key.
    EXPECT_EQ(VST3RenderEngine::instanceKey(e, 44100.9, 2), "/b/Echo.vst3|ABC|44100|2");
}

TEST(VST3RenderEngine, OneInstanceServesRendersOfOneKeyAndAnotherRateReplacesIt) {
    VST3RenderEngine engine;
    const auto effect = fixtureEffect(hosttest::kGain);
    const int before = terminates(hosttest::kGain);
    const auto first = engine.render(ramp(2, 4800), effect, true);
    const auto second = engine.render(ramp(2, 4800), effect, true);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(terminates(hosttest::kGain), before);  // never rebuilt between the two
    EXPECT_EQ(first->frameLength(), 4800u);
    EXPECT_EQ(first->channelCount(), 2);
    EXPECT_EQ(first->sampleRate(), 48000);
    EXPECT_EQ(std::vector<float>(first->channel(1).begin(), first->channel(1).end()),
              std::vector<float>(second->channel(1).begin(), second->channel(1).end()));
    // Two silent renders would also be equal to each other. Frame 50 goes in as 0.25, so a nonzero
    // sample here proves that sound came through.
    EXPECT_NE(first->channel(0)[50], 0.0f);

    // Only the rate differs, which is enough to change the key. The engine shuts the 48000
    // instance down instead of keeping both, hence exactly one more terminate.
    const auto other = engine.render(ramp(2, 4800, 44100), effect, true);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->sampleRate(), 44100);
    EXPECT_EQ(terminates(hosttest::kGain), before + 1);
}

TEST(VST3RenderEngine, RefusedBuffersReturnNothingWithoutTakingTheLock) {
    VST3RenderEngine engine;
    const auto effect = fixtureEffect(hosttest::kGain);
    struct Row {
        const char* what;
        PcmBuffer buffer;
    };
    // The NaN row needs its own check in the engine: each ordered comparison with NaN is false, so
    // a test such as rate <= 0 would let it pass.
    const Row rows[] = {
        {"3 channels", ramp(3, 100)},
        {"0 frames", ramp(2, 0)},
        {"no channels", PcmBuffer()},
        {"a zero rate", ramp(1, 100, 0)},
        {"a NaN rate", ramp(1, 100, std::nan(""))},
        {"an infinite rate", ramp(1, 100, INFINITY)},
    };
    std::unique_lock held(engine.mutex());  // a render that took the lock would never return
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The render runs on its own thread so that it really competes for the mutex held here,
        // and so that the wait for it can be given a limit.
        auto result = std::async(std::launch::async, [&] { return engine.render(row.buffer, effect, true); });
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_FALSE(result.get());
    }
}

TEST(VST3RenderEngine, TheTailFlagAddsThePluginsTailFrames) {
    VST3RenderEngine engine;
    const auto effect = fixtureEffect(hosttest::kTail1000);
    // Both calls have the same key, since the tail flag is no part of it. The flag alone decides
    // between 480 + 1000 = 1480 frames and the plain 480.
    const auto withTail = engine.render(ramp(1, 480), effect, true);
    const auto without = engine.render(ramp(1, 480), effect, false);
    ASSERT_TRUE(withTail && without);
    EXPECT_EQ(withTail->frameLength(), 480u + 1000u);
    EXPECT_EQ(without->frameLength(), 480u);
}

TEST(VST3RenderEngine, AFailedRenderIsRebuiltOnTheNextCall) {
    VST3RenderEngine engine;
    const auto effect = fixtureEffect(hosttest::kProcessThrows);
    testing::internal::CaptureStdout();
    const auto failed = engine.render(ramp(2, 2048), effect, true);
    const std::string diagnostics = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(failed);
    EXPECT_NE(diagnostics.find("⚠️ [VST3] render failed for Fixture"), std::string::npos) << diagnostics;
    const int afterFailure = terminates(hosttest::kProcessThrows);
    EXPECT_GE(afterFailure, 1);  // the failed instance was shut down
    // The same effect, rate and channel count give the same key as the failed call, so success
    // depends on the engine having forgotten the broken instance.
    const auto next = engine.render(ramp(2, 2048), effect, true);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->frameLength(), 2048u);
}

TEST(VST3RenderEngine, EditorErrorTexts) {
    VST3RenderEngine engine;
    EXPECT_EQ(engine.openEditor(fixtureEffect(hosttest::kGain), 48000, 3, nullptr), QStringLiteral("unsupported channel count"));
    VST3Effect missing = fixtureEffect(hosttest::kGain, "Missing");
    // 32 hex digits form a valid class ID, so the failure comes from creating the class and not
    // from the ID's format. The bundle itself loads.
    missing.classID = QString(32, 'F');
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine.openEditor(missing, 48000, 2, nullptr), QStringLiteral("failed to instantiate plug-in"));
    const std::string diagnostics = testing::internal::GetCapturedStdout();
    EXPECT_NE(diagnostics.find("⚠️ [VST3] failed to instantiate Missing: "), std::string::npos) << diagnostics;
    EXPECT_FALSE(engine.render(ramp(2, 100), missing, true));
    EXPECT_FALSE(engine.hasOpenEditor());
}

TEST(VST3RenderEngine, AFailedEditorOpeningDropsTheInstance) {
    VST3RenderEngine engine;
    const auto effect = fixtureEffect(hosttest::kGain);
    ASSERT_TRUE(engine.render(ramp(2, 100), effect, true));
    const int before = terminates(hosttest::kGain);
    // No parent window: the library refuses, and the engine rebuilds on the next call.
    const auto error = engine.openEditor(effect, 48000, 2, nullptr);
    // A returned value means that opening failed. The wording comes from the library, so the test
    // only asks for some text to show the user.
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(terminates(hosttest::kGain), before + 1);
    EXPECT_TRUE(engine.render(ramp(2, 100), effect, true));
}
