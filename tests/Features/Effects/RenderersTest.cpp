// The built-in renderers: reverse, pitch and speed on generated regions.
#include "EffectTestSupport.h"

#include "Features/Pitch/PitchEffect.h"
#include "Features/Reverse/ReverseEffect.h"
#include "Features/Speed/SpeedEffect.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vessa;
using namespace vessa::test;

// Drives three render engines with small generated buffers and checks the length, channel count
// and samples that come back. Ramp buffers show misplaced frames and swapped channels, while sine
// buffers go through a DFT peak search where the pitch matters. A render that refuses its input
// gives a result that tests false. Samples are compared exactly where a result must match a known
// list or another render, and within a tolerance where a frequency is measured.
TEST(ReverseRender, ReversesEveryChannelOnItsOwn) {
    // Even lengths have no middle frame, odd ones keep theirs in place, and a single frame comes
    // back unchanged. With 3 frames, channel 2 holds 201, 202, 203 and must give 203, 202, 201.
    for (std::size_t frames : {4u, 3u, 2u, 1u}) {
        const auto input = rampBuffer(6, frames);
        const auto out = ReverseRenderEngine::render(input);
        ASSERT_TRUE(out) << frames;
        ASSERT_EQ(out->frameLength(), frames);
        ASSERT_EQ(out->channelCount(), 6);
        for (int c = 0; c < 6; ++c) {
            auto expected = samples(input, c);
            std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(samples(*out, c), expected) << "channel " << c << " of " << frames;
        }
        // Distinct storage rules out a reversal in place, which would overwrite the caller's
        // region.
        EXPECT_NE(out->channel(0).data(), input.channel(0).data()) << "a new buffer";
    }
}

TEST(ReverseRender, TwiceIsIdentityAndEmptyGivesNothing) {
    // Reversal moves samples without arithmetic, so a second pass must restore the exact floats;
    // with 1001 frames, frame 500 stays put.
    const auto input = sineBuffer(2, 1001, 44100, 123);
    const auto twice = ReverseRenderEngine::render(*ReverseRenderEngine::render(input));
    ASSERT_TRUE(twice);
    EXPECT_EQ(samples(*twice, 0), samples(input, 0));
    EXPECT_EQ(samples(*twice, 1), samples(input, 1));
    EXPECT_FALSE(ReverseRenderEngine::render(PcmBuffer()));
}

TEST(PitchRender, FifthDownKeepsLengthPlus64AndMovesThePeak) {
    const auto input = sineBuffer(2, 48000, 48000, 440);
    const auto out = PitchRenderEngine::render(input, {-7});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frameLength(), 48064u);
    EXPECT_EQ(out->channelCount(), 2);
    // The middle of the region, away from the engine's onset.
    const auto middle = out->channel(1).subspan(12000, 24000);
    // 440 Hz times 2^(-7/12) is about 293.7 Hz. The scan range also covers 440, so an unshifted
    // tone would win there and fail.
    EXPECT_NEAR(peakFrequency(middle, 48000, 270, 460), 293.7, 3.0);
}

TEST(PitchRender, TinyShiftIsAnExactCopyOnAnyChannelCount) {
    const auto input = rampBuffer(6, 500);
    // A shift this close to zero skips the engine: the length stays 500 without the 64 extra
    // frames, and six channels pass although a real shift refuses four.
    const auto out = PitchRenderEngine::render(input, {0.0005});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->frameLength(), 500u);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(samples(*out, c), samples(input, c));
}

TEST(PitchRender, RefusesFourChannelsAndEmptyRegions) {
    EXPECT_FALSE(PitchRenderEngine::render(rampBuffer(4, 4800), {3}));
    EXPECT_FALSE(PitchRenderEngine::render(PcmBuffer(), {3}));
    // One channel and enough frames are otherwise accepted, so the NaN shift alone causes this
    // refusal.
    EXPECT_FALSE(PitchRenderEngine::render(rampBuffer(1, 4800), {std::nan("")}));
}

TEST(PitchRender, ClampsTheShift) {
    const auto input = sineBuffer(1, 9000, 48000, 440);
    // The limits are 24 semitones either way. Renders at the limits serve as references, and
    // larger shifts must match them sample for sample.
    const auto up = PitchRenderEngine::render(input, {24});
    const auto down = PitchRenderEngine::render(input, {-24});
    ASSERT_TRUE(up && down);
    for (double shift : {30.0, 100.0})
        EXPECT_EQ(samples(*PitchRenderEngine::render(input, {shift}), 0), samples(*up, 0)) << shift;
    EXPECT_EQ(samples(*PitchRenderEngine::render(input, {-40}), 0), samples(*down, 0));
}

TEST(PitchRender, TheRegionsEndSurvives) {
    // A tone only in the last 10 %: it must still be heard within the fixed length.
    auto tone = sineBuffer(1, 48000, 48000, 440);
    std::vector<float> plane(tone.channel(0).begin(), tone.channel(0).end());
    // Silences the first 43200 of 48000 frames, which leaves 4800 frames of tone at the end.
    std::fill(plane.begin(), plane.begin() + 43200, 0.0f);
    const PcmBuffer input({plane}, 48000);
    for (double shift : {-7.0, -24.0}) {
        const auto out = PitchRenderEngine::render(input, {shift});
        ASSERT_TRUE(out) << shift;
        EXPECT_EQ(out->frameLength(), 48064u);
        double energy = 0;
        // Frames 45000 to 48063 reach the very end of the output. A steady tone of amplitude 0.5
        // would give about 3064 * 0.125 = 383, so 100 leaves room for fades but not for a cut
        // tail.
        for (float v : out->channel(0).subspan(45000, 3064)) energy += double(v) * v;
        EXPECT_GT(energy, 100.0) << "the last 10 % of the region is rendered at " << shift;
    }
}

TEST(PitchRender, DebugLines) {
    // One line per block on stderr when PITCH_DEBUG is set (shown again, so ctest -V prints them).
    testing::internal::CaptureStderr();
    const auto out = PitchRenderEngine::render(sineBuffer(2, 20000, 48000, 440), {24});
    // This also ends the capture, so the text can be written to the real stderr on the next line.
    const std::string text = testing::internal::GetCapturedStderr();
    std::fputs(text.c_str(), stderr);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frameLength(), 20064u);
    if (std::getenv("PITCH_DEBUG")) {
        EXPECT_NE(text.find("len=4096 pitch=2400"), std::string::npos);
        // 20064 / 4096 is 4.9, so the fifth block is partly filled and still gets its line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << "20,064 frames are five blocks of 4096";
    } else {
        EXPECT_EQ(text, "");
    }
}

// For a linear speed ramp the output lasts t * ln(s / e) / (s - e): 10 * ln 2 / 0.5 = 13.8629.
// Equal speeds reduce to t / s, so 10 / 2 = 5. Zero or negative time gives 0, and speeds below
// 0.05 count as 0.05, hence 1 / 0.05 = 20.
TEST(SpeedRender, OutputSecondsTable) {
    struct Case { double t, s, e, expected; };
    for (const auto& c : {Case{10, 1, 0.5, 13.8629}, Case{10, 2, 2, 5.0}, Case{10, 0.25, 3, 9.0363},
                          Case{0, 1, 0.5, 0}, Case{-1, 1, 1, 0}, Case{1, 0.01, 0.01, 20.0}, Case{1, 0, 0.05, 20.0}})
        EXPECT_NEAR(SpeedRenderEngine::outputSeconds(c.t, c.s, c.e), c.expected, 1e-3) << c.t << " " << c.s << " " << c.e;
}

TEST(SpeedRender, FrameCountsOfTheRamps) {
    const auto input = sineBuffer(2, 48000, 48000, 440);
    struct Case { SpeedEffectSettings settings; std::size_t frames; };
    // Uniform half speed gives 2 * 48000 + 1 frames. The ramp from 1.0 to 0.5 lasts 48000 * ln 2 /
    // 0.5 = 66542.1 frames: 66543 with the third setting off, and 66542 + 64 = 66606 with it on.
    for (const auto& c : {Case{{0.5, 0.5, false, true}, 96001}, Case{{1.0, 0.5, false, false}, 66543},
                          Case{{1.0, 0.5, true, false}, 66606}}) {
        const auto out = SpeedRenderEngine::render(input, c.settings);
        ASSERT_TRUE(out) << c.settings.menuTitle().toStdString();
        EXPECT_EQ(out->frameLength(), c.frames) << c.settings.menuTitle().toStdString();
    }
}

TEST(SpeedRender, UniformHalfSpeedIsAnOctaveLower) {
    const auto out = SpeedRenderEngine::render(sineBuffer(1, 48000, 48000, 440), {0.5, 2.0, false, true});
    ASSERT_TRUE(out);
    // Both 220 and the original 440 lie in the scanned range, so a tone that kept its pitch would
    // be caught.
    EXPECT_NEAR(peakFrequency(out->channel(0).subspan(20000, 40000), 48000, 200, 460), 220, 1.0);
}

TEST(SpeedRender, UniformIgnoresADifferingEndAndTheSpeedsAreClamped) {
    const auto input = rampBuffer(1, 4800);
    // The last setting makes the start speed hold throughout, so the end speed of 0.3 must have no
    // effect.
    const auto uniform = SpeedRenderEngine::render(input, {2.0, 0.3, false, true});
    const auto plain = SpeedRenderEngine::render(input, {2.0, 2.0, false, false});
    ASSERT_TRUE(uniform && plain);
    EXPECT_EQ(samples(*uniform, 0), samples(*plain, 0));
    // Render speeds are limited to 0.25 through 3.0, a narrower range than the floor of 0.05 in
    // outputSeconds.
    const auto clamped = SpeedRenderEngine::render(input, {5.0, 0.1, false, false});
    const auto bounds = SpeedRenderEngine::render(input, {3.0, 0.25, false, false});
    ASSERT_TRUE(clamped && bounds);
    EXPECT_EQ(samples(*clamped, 0), samples(*bounds, 0));
}

TEST(SpeedRender, VarispeedInterpolatesLinearly) {
    // Output frame n reads input position n / 2: frame 3 reads 1.5, halfway between 2 and 3,
    // giving 2.5. Frame 8 would land on the last sample, which has no right neighbour, so silence
    // starts there.
    const auto out = SpeedRenderEngine::render(rampBuffer(1, 5, 10), {0.5, 0.5, false, true});
    ASSERT_TRUE(out);
    // 4 steps of input at half speed: 0.5 s in, 1.0 s out, 11 frames; the last ones silent.
    EXPECT_EQ(samples(*out, 0), (std::vector<float>{1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 0, 0, 0}));
}

TEST(SpeedRender, OneFrameAndFourChannels) {
    // One frame leaves no step to interpolate over, so this path refuses it; with the third
    // setting on, the same frame is accepted.
    EXPECT_FALSE(SpeedRenderEngine::render(rampBuffer(1, 1), {0.5, 0.5, false, true}));
    EXPECT_TRUE(SpeedRenderEngine::render(rampBuffer(1, 1), {0.5, 0.5, true, true}));
    // The channel limit belongs to the path with the third setting on; the other path takes four
    // channels.
    EXPECT_FALSE(SpeedRenderEngine::render(rampBuffer(4, 4800), {0.5, 0.5, true, true}));
    const auto four = SpeedRenderEngine::render(rampBuffer(4, 4800), {0.5, 0.5, false, true});
    ASSERT_TRUE(four);
    EXPECT_EQ(four->channelCount(), 4);
    EXPECT_FALSE(SpeedRenderEngine::render(PcmBuffer(), {0.5, 0.5, false, true}));
}

TEST(SpeedRender, OverTheBudgetIsAFailedAllocation) {
    // 0.25x of a 45-minute mono region needs more than 2 GiB of floats. The region is held as the
    // decoder holds its planes, whose growth writes nothing: zeroing 557 MB and copying it out of
    // an initializer list took seconds, and the render refuses before it reads a sample.
    std::vector<DecodedPlane> region(1);
    // 139.2 million frames at a quarter speed become 556.8 million floats, about 2.23 GB, just
    // above 2 GiB (2.147 GB).
    region[0].resize(std::size_t(48000) * 2900);
    EXPECT_FALSE(SpeedRenderEngine::render(PcmBuffer(std::move(region), 48000), {0.25, 0.25, false, true}));
}
