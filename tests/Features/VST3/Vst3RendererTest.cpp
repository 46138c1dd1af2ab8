// The offline renderer: creation texts, bus negotiation, latency and tail, block results and
// state restored before each render.
#include "tests/Features/VST3/Vst3TestSupport.h"

#include <climits>
#include <cmath>
#include <numeric>

using namespace vst3test;
using namespace hosttest;

namespace {

Audio ramp(int channels, size_t frames) {
    Audio a(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (size_t i = 0; i < frames; ++i) a.channels[c][i] = static_cast<float>((i % 100) * 0.01 + c * 0.1);
    return a;
}

// Returns the text of a failed creation, or an empty string when it succeeds. The buffer is
// cleared first, so a failure that writes no text also reads as empty. After the dispose call the
// pointer is only tested for null, not followed.
std::string createError(const char* bundle, const char* cid, int channels, double rate = 48000) {
    char error[256];
    std::memset(error, 0, sizeof error);
    vst3_renderer* r = vst3_renderer_create(bundle, cid, channels, error, sizeof error, rate);
    vst3_renderer_dispose(r);
    return r ? "" : error;
}

}  // namespace

TEST(Vst3Renderer, CreationFailuresHaveClearTexts) {
    const std::string fx = hostTestFx();
    const std::string gain = classIdText(kGain);
    struct Case {
        const char* bundle;
        const char* cid;
        int channels;
        double rate;
        std::string text;
    };
    // The cases hold bare pointers into these strings, so each one is a named local that lives
    // until the loop is done; a temporary would leave its case dangling.
    const std::string empty = hostBundle("Empty");
    const std::string unknownClass = classIdText(99);
    const std::string tooLong = gain + "0";
    const std::string notHex = gain.substr(0, 31) + "G";
    // Where several arguments are bad, the text shows which check comes first: with no path, no ID
    // and 0 channels, the channel count is reported. The class ID rows cover a null, a short one,
    // one of 33 digits and one of the right length with a character that is not hex.
    const Case cases[] = {
        {fx.c_str(), gain.c_str(), 3, 48000, "unsupported channel count 3"},
        {nullptr, nullptr, 0, 48000, "unsupported channel count 0"},
        {fx.c_str(), gain.c_str(), 2, 0, "unsupported sample rate"},
        {fx.c_str(), gain.c_str(), 2, -44100, "unsupported sample rate"},
        {fx.c_str(), gain.c_str(), 2, NAN, "unsupported sample rate"},
        {fx.c_str(), gain.c_str(), 2, INFINITY, "unsupported sample rate"},
        {nullptr, gain.c_str(), 2, 48000, "load failed: no bundle path"},
        {empty.c_str(), gain.c_str(), 2, 48000, "load failed: no executable found in bundle"},
        {fx.c_str(), nullptr, 2, 48000, "invalid class id"},
        {fx.c_str(), "1234", 2, 48000, "invalid class id"},
        {fx.c_str(), tooLong.c_str(), 2, 48000, "invalid class id"},
        {fx.c_str(), notHex.c_str(), 2, 48000, "invalid class id"},
        {fx.c_str(), unknownClass.c_str(), 2, 48000, "createInstance failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(createError(c.bundle, c.cid, c.channels, c.rate), c.text);
    EXPECT_EQ(createError(fx.c_str(), classIdText(kBusInfoFails).c_str(), 2), "effect does not support 2-channel audio");
    // An exception thrown inside the plug-in must not cross the C interface. It is caught there,
    // and its own message is added to the error text.
    EXPECT_EQ(createError(fx.c_str(), classIdText(kInitializeThrows).c_str(), 2), "plug-in exception: no licence found");
    EXPECT_EQ(stats().componentTerminates[kInitializeThrows], 0);  // never initialised
}

TEST(Vst3Renderer, ErrorBufferIsNeverOverrun) {
    char error[8];
    std::memset(error, 'x', sizeof error);
    // The array has 8 bytes but the call is told 5. "invalid class id" is cut to four characters
    // plus the terminator, filling indexes 0 to 4, so index 5 must keep its 'x'.
    EXPECT_EQ(vst3_renderer_create(hostTestFx().c_str(), "zz", 2, error, 5, 48000), nullptr);
    EXPECT_STREQ(error, "inva");
    EXPECT_EQ(error[5], 'x');
    // A null buffer with a size of 100: the size alone must not lead to a write.
    EXPECT_EQ(vst3_renderer_create(hostTestFx().c_str(), "zz", 2, nullptr, 100, 48000), nullptr);
    // Success leaves the buffer alone.
    std::memset(error, 'x', sizeof error);
    RendererPtr r(vst3_renderer_create(hostTestFx().c_str(), classIdText(kGain).c_str(), 2, error, sizeof error, 48000));
    ASSERT_TRUE(r);
    EXPECT_EQ(error[0], 'x');
}

TEST(Vst3Renderer, GainRendersBothChannelLayouts) {
    for (int channels : {1, 2}) {
        auto r = makeRenderer(kGain, channels);
        ASSERT_TRUE(r);
        // 3000 is not a multiple of the 1024-frame block, so the render also has to handle a
        // partly filled one.
        const Audio input = ramp(channels, 3000);
        int produced = 0;
        const auto output = render(r.get(), input, false, &produced);
        ASSERT_TRUE(output);
        EXPECT_EQ(produced, 3000);
        EXPECT_EQ(output->channels, input.channels);  // unity gain by default
    }
}

TEST(Vst3Renderer, MonoCallerOnStereoOnlyBusesGetsTheAverage) {
    auto r = makeRenderer(kStereoOnly, 1);
    ASSERT_TRUE(r);
    const Audio input = ramp(1, 2048);
    const auto output = render(r.get(), input);
    ASSERT_TRUE(output);
    // The expected output is twice the input: frame 25 goes in as 0.25 and must come back as 0.5.
    // Handing the input back unchanged would fail here.
    for (size_t i = 0; i < 2048; ++i) ASSERT_FLOAT_EQ(output->channels[0][i], input.channels[0][i] * 2.0f) << i;
}

TEST(Vst3Renderer, StereoCallerOnMonoOnlyBusesGetsTheDownmixTwice) {
    auto r = makeRenderer(kMonoOnly, 2);
    ASSERT_TRUE(r);
    const Audio input = ramp(2, 1500);
    const auto output = render(r.get(), input);
    ASSERT_TRUE(output);
    for (size_t i = 0; i < 1500; ++i) {
        // The mean, not the sum, so the level stays in range: frame 50 holds 0.5 and 0.6, and both
        // output channels must hold 0.55.
        const float mix = (input.channels[0][i] + input.channels[1][i]) * 0.5f;
        ASSERT_FLOAT_EQ(output->channels[0][i], mix) << i;
        ASSERT_FLOAT_EQ(output->channels[1][i], mix) << i;
    }
}

TEST(Vst3Renderer, LatencyIsSkippedSoOutputLinesUpWithInput) {
    auto r = makeRenderer(kLatency256, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(vst3_renderer_latency_frames(r.get()), 256);
    const Audio input = ramp(2, 5000);
    const auto output = render(r.get(), input);
    ASSERT_TRUE(output);
    // To fill all 5000 frames after dropping the first 256, the renderer has to run the plug-in
    // past the end of the input. The ramp repeats every 100 frames and 256 is no multiple of that,
    // so output left 256 frames late could not match by chance.
    EXPECT_EQ(output->channels, input.channels);
}

TEST(Vst3Renderer, TailFramesAndIncludeTailCounts) {
    struct Case {
        int index;
        double rate;
        int tail;
    };
    // An infinite tail is cut to ten seconds at the renderer's rate: 480000 frames at 48000 and
    // 441000 at 44100.
    for (const Case c : {Case{kTail1000, 48000, 1000}, Case{kInfiniteTail, 48000, 480000}, Case{kInfiniteTail, 44100, 441000},
                         Case{kGain, 48000, 0}}) {
        auto r = makeRenderer(c.index, 2, c.rate);
        ASSERT_TRUE(r);
        EXPECT_EQ(vst3_renderer_tail_frames(r.get()), c.tail);
        const Audio input = ramp(2, 700);
        int produced = 0;
        // The first render leaves the tail out even though the plug-in reports one. The second
        // uses the same renderer, so the choice belongs to each call: for the first case 700
        // frames, then 1700.
        ASSERT_TRUE(render(r.get(), input, false, &produced));
        EXPECT_EQ(produced, 700);
        const auto withTail = render(r.get(), input, true, &produced);
        ASSERT_TRUE(withTail);
        EXPECT_EQ(produced, 700 + c.tail);
        // The tail of an input that has ended is the plug-in's output on silence (zero here).
        EXPECT_TRUE(std::all_of(withTail->channels[0].begin() + 700, withTail->channels[0].end(), [](float v) { return v == 0; }));
    }
    EXPECT_EQ(vst3_renderer_tail_frames(nullptr), 0);
    EXPECT_EQ(vst3_renderer_latency_frames(nullptr), 0);
}

TEST(Vst3Renderer, ZeroFramesTouchesNothing) {
    auto r = makeRenderer(kGain, 2);
    ASSERT_TRUE(r);
    const int calls = stats().processCalls[kGain];
    const int states = stats().setStateCalls[kGain];
    Audio in(2, 4, 1), out(2, 4, 5);
    const auto inputs = in.in();
    auto outputs = out.out();
    // Starts at -1 to show that an empty render still counts as a success and writes 0, whereas a
    // failed one leaves the value alone.
    int produced = -1;
    EXPECT_EQ(vst3_renderer_process(r.get(), inputs.data(), 2, 0, outputs.data(), 2, true, &produced), 0);
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(stats().processCalls[kGain], calls);
    // Each render normally begins by restoring the state; with no frames even that step is left
    // out.
    EXPECT_EQ(stats().setStateCalls[kGain], states);
    EXPECT_EQ(out.channels[0][0], 5);
}

TEST(Vst3Renderer, BadArgumentsFailAndLeaveEverythingUsable) {
    auto r = makeRenderer(kGain, 2);
    ASSERT_TRUE(r);
    Audio in(2, 64, 0.5f), out(2, 64, 7);
    auto inputs = in.in();
    auto outputs = out.out();
    int produced = 0;
    // The pointer arrays are valid here and only one channel inside them is null, so each entry
    // has to be checked as well as the array.
    const std::vector<const float*> nullIn = {inputs[0], nullptr};
    const std::vector<float*> nullOut = {nullptr, outputs[1]};
    EXPECT_EQ(vst3_renderer_process(nullptr, inputs.data(), 2, 64, outputs.data(), 2, false, &produced), -1);
    EXPECT_EQ(vst3_renderer_process(r.get(), nullptr, 2, 64, outputs.data(), 2, false, &produced), -1);
    EXPECT_EQ(vst3_renderer_process(r.get(), inputs.data(), 2, 64, nullptr, 2, false, &produced), -1);
    EXPECT_EQ(vst3_renderer_process(r.get(), inputs.data(), 2, 64, outputs.data(), 2, false, nullptr), -1);
    // The counts must equal the 2 channels the renderer was created with, on both sides: too few
    // inputs and too many outputs are both refused.
    EXPECT_EQ(vst3_renderer_process(r.get(), inputs.data(), 1, 64, outputs.data(), 2, false, &produced), -1);
    EXPECT_EQ(vst3_renderer_process(r.get(), inputs.data(), 2, 64, outputs.data(), 3, false, &produced), -1);
    EXPECT_EQ(vst3_renderer_process(r.get(), nullIn.data(), 2, 64, outputs.data(), 2, false, &produced), -1);
    EXPECT_EQ(vst3_renderer_process(r.get(), inputs.data(), 2, 64, nullOut.data(), 2, false, &produced), -1);
    // Frame counts past what a render can hold are refused before any sample is read.
    EXPECT_EQ(vst3_renderer_process(r.get(), inputs.data(), 2, INT_MAX - 100, outputs.data(), 2, false, &produced), -1);
    // The buffers hold only 64 frames, so these calls must return on the count alone. INT_MAX -
    // 100 is 2147483547: adding a single block of 1024 to it would overflow an int.
    EXPECT_EQ(vst3_renderer_process(r.get(), inputs.data(), 2, (1 << 29) + 1, outputs.data(), 2, false, &produced), -1);
    EXPECT_EQ(out.channels[0][0], 7);
    EXPECT_EQ(out.channels[1][63], 7);
    // The same renderer and buffers now succeed, so the refused calls left no half-started render
    // behind. The gain is 1, hence 0.5 comes out as 0.5.
    EXPECT_EQ(vst3_renderer_process(r.get(), inputs.data(), 2, 64, outputs.data(), 2, false, &produced), 0);
    EXPECT_EQ(out.channels[0][0], 0.5f);
}

TEST(Vst3Renderer, ProcessResultsFalseRendersErrorFails) {
    const Audio input = ramp(2, 2000);
    // Two answers other than success are told apart: after a false one the block still counts as
    // rendered and the audio is complete, while an error ends the whole render.
    auto ok = makeRenderer(kProcessFalse, 2);
    ASSERT_TRUE(ok);
    const auto output = render(ok.get(), input);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->channels, input.channels);

    auto failing = makeRenderer(kProcessError, 2);
    ASSERT_TRUE(failing);
    Audio out(2, 2000, 3);
    auto outputs = out.out();
    const auto inputs = input.in();
    // A value the renderer would not produce, to show that a failure does not write the count.
    // Callers must look at the return value before they use it.
    int produced = 77;
    EXPECT_EQ(vst3_renderer_process(failing.get(), inputs.data(), 2, 2000, outputs.data(), 2, false, &produced), -1);
    EXPECT_EQ(produced, 77);
    EXPECT_EQ(out.channels[0][10], 3);  // untouched
}

TEST(Vst3Renderer, RealtimeOnlyPluginGetsRealtimeOnEveryBlock) {
    // The fallback is decided and logged while the renderer is created, so only that step is
    // captured.
    testing::internal::CaptureStderr();
    auto r = makeRenderer(kRealtimeOnly, 2);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    EXPECT_NE(log.find("[VST3] HostTestFx.vst3 rejected offline process mode, falling back to realtime"), std::string::npos);
    const int before = stats().processCalls[kRealtimeOnly];
    ASSERT_TRUE(render(r.get(), ramp(2, 5000)));
    // 6024 / 1024 is about 5.9, which makes six blocks; the 5000 input frames alone would need
    // five.
    EXPECT_EQ(stats().processCalls[kRealtimeOnly] - before, 6);  // ceil((5000 + 1024) / 1024)
    EXPECT_EQ(stats().nonRealtimeBlocks[kRealtimeOnly], 0);
}

TEST(Vst3Renderer, EveryRenderStartsFromTheInitialStateAndCarriesParameterChanges) {
    auto r = makeRenderer(kGain, 2);
    ASSERT_TRUE(r);
    const Audio input = ramp(2, 4000);
    // Read after creation, so the difference below counts only what the two renders do: one
    // restore each. Without it, what the first render left in the plug-in could change the second.
    const int states = stats().setStateCalls[kGain];
    const auto first = render(r.get(), input);
    const auto second = render(r.get(), input);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->channels, second->channels);
    EXPECT_EQ(stats().setStateCalls[kGain] - states, 2);
    // The gain fixture's state is a single double, so a size of 8 bytes means the saved state came
    // back whole and not as an empty stream.
    EXPECT_EQ(stats().lastSetStateSize[kGain], static_cast<int>(sizeof(double)));
    // Blocks without automation still carry a parameter change list, because a plug-in may use the
    // pointer without testing it.
    EXPECT_EQ(stats().nullParameterChanges[kGain], 0);
}

TEST(Vst3Renderer, AbsurdBusCountsAreCapped) {
    auto r = makeRenderer(kAbsurdBusCount, 2);
    ASSERT_TRUE(r);
    const Audio input = ramp(2, 1200);
    const auto output = render(r.get(), input);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->channels, input.channels);
    // The plug-in is handed 128 buses whatever number it claims, which bounds the bus arrays the
    // host must supply. The main bus still carries the audio, as the comparison above shows.
    EXPECT_EQ(stats().lastBusCounts[kAbsurdBusCount], 128);
}

TEST(Vst3Renderer, APluginExceptionFailsTheRenderAndLeavesTheRendererUsable) {
    auto r = makeRenderer(kProcessThrows, 2);
    ASSERT_TRUE(r);
    const Audio input = ramp(2, 100);
    EXPECT_FALSE(render(r.get(), input));
    // No new renderer is made: the one that caught the exception must work again. The engine is
    // stricter and drops its instance after such a failure.
    const auto output = render(r.get(), input);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->channels, input.channels);
}
