/*
 * Checks peak lanes and spectrogram masks computed from small synthetic PCM buffers against counts
 * and values worked out by hand or in double precision. The helpers build planar 48 kHz buffers,
 * which go to the static compute functions; the tests then read lanes as one list of floats per
 * channel and masks as 1024 bytes per column, where 0 is fully painted and 255 is blank. The byte
 * mapping is tested alone as well as through whole spectrograms. The last tests go through the
 * shared processor and compare its results with those of the static functions, which makes the
 * static ones the reference for stopping and for parallel runs.
 */
#include "Services/Visualize/AudioVisualProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <numbers>
#include <random>

using namespace vessa;

namespace {

PcmBuffer buffer(std::vector<std::vector<float>> planes) { return PcmBuffer(std::move(planes), 48000); }

PcmBuffer constant(std::size_t frames, int channels, float value = 0) {
    return buffer(std::vector<std::vector<float>>(std::size_t(channels), std::vector<float>(frames, value)));
}

// A fixed seed makes a failure repeatable, and different seeds keep two channels from holding the
// same samples, so swapped channels would show up.
std::vector<float> noise(std::size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(frames);
    for (auto& x : v) x = dist(rng);
    return v;
}

} // namespace

// ---- peaks

TEST(AudioVisualProcessor, PeakCountPerChannelForFiveHundredBuckets) {
    struct Case {
        std::size_t frames;
        std::size_t count;
    };
    // The counts follow from a bucket length of frames / 500 rounded down, but at least 1, and a
    // bucket count rounded up. 999 frames give length 1 and 999 buckets; 1499 give length 2 and
    // 750; 44100 give length 88 and 502, the last one short. The result can therefore hold nearly
    // twice the requested number.
    for (const Case& c : {Case{0, 0}, Case{499, 499}, Case{999, 999}, Case{1000, 500}, Case{1001, 501},
                          Case{1499, 750}, Case{1500, 500}, Case{44100, 502}, Case{60 * 48000, 500}}) {
        SCOPED_TRACE(c.frames);
        const PeakLanes lanes = AudioVisualProcessor::computePeaks(constant(c.frames, 1, 0.25f), 500);
        // Zero frames give no lanes at all, not one empty lane for the channel.
        if (c.count == 0) {
            EXPECT_TRUE(lanes.empty());
            continue;
        }
        ASSERT_EQ(lanes.size(), 1u);
        EXPECT_EQ(lanes[0].size(), c.count);
        for (float v : lanes[0]) ASSERT_EQ(v, 0.25f);
    }
}

TEST(AudioVisualProcessor, PeaksAreMaxMagnitudesPerBucketPerChannel) {
    // 1001 frames at T = 500: buckets of 2, the last covering frame 1000 alone.
    std::vector<float> left(1001, 0.1f), right(1001, 0.0f);
    left[3] = -1.5f;     // bucket 1
    left[1000] = -0.7f;  // the short last bucket
    right[10] = 2.0f;    // over full scale stays as it is
    // Frame 11 shares bucket 5 with the 2.0 at frame 10, so this NaN must not displace a real
    // peak. Frames 12 and 13 fill bucket 6 with nothing but NaN.
    right[11] = std::numeric_limits<float>::quiet_NaN();
    right[12] = std::numeric_limits<float>::quiet_NaN();
    right[13] = std::numeric_limits<float>::quiet_NaN();
    const PeakLanes lanes = AudioVisualProcessor::computePeaks(buffer({left, right}), 500);
    ASSERT_EQ(lanes.size(), 2u);
    ASSERT_EQ(lanes[0].size(), 501u);
    ASSERT_EQ(lanes[1].size(), 501u);
    EXPECT_EQ(lanes[0][0], 0.1f);
    EXPECT_EQ(lanes[0][1], 1.5f);
    EXPECT_EQ(lanes[0][500], 0.7f);
    EXPECT_EQ(lanes[1][5], 2.0f);
    EXPECT_EQ(lanes[1][6], 0.0f); // a bucket of NaN and NaN never takes NaN as its peak
    EXPECT_EQ(lanes[1][7], 0.0f);
}

TEST(AudioVisualProcessor, PeaksIgnoreNaNInsideLongBuckets) {
    // Long buckets go through the vector path: NaN at every lane position, a peak in the middle.
    std::vector<float> samples(50000, 0.2f);
    for (std::size_t i = 0; i < samples.size(); i += 7) samples[i] = std::numeric_limits<float>::quiet_NaN();
    // 50000 frames make buckets of 100, so frames 20001 and 20002 both fall in bucket 200. Neither
    // index is a multiple of 7, so they replace ordinary samples and not NaNs.
    samples[20001] = -0.9f;
    samples[20002] = std::numeric_limits<float>::infinity();
    const PeakLanes lanes = AudioVisualProcessor::computePeaks(buffer({samples}), 500);
    ASSERT_EQ(lanes.size(), 1u);
    ASSERT_EQ(lanes[0].size(), 500u);
    EXPECT_EQ(lanes[0][0], 0.2f);
    EXPECT_EQ(lanes[0][200], std::numeric_limits<float>::infinity());
    // With the infinity gone, the -0.9 beside it becomes the largest magnitude in bucket 200. The
    // first call could not show that it was seen.
    samples[20002] = 0;
    EXPECT_EQ(AudioVisualProcessor::computePeaks(buffer({samples}), 500)[0][200], 0.9f);
}

TEST(AudioVisualProcessor, PeaksOfNothingAreEmpty) {
    EXPECT_TRUE(AudioVisualProcessor::computePeaks(PcmBuffer(), 500).empty());
    EXPECT_TRUE(AudioVisualProcessor::computePeaks(buffer({}), 500).empty());
    // A bucket target of zero or less gives an empty result even though the buffer has samples.
    EXPECT_TRUE(AudioVisualProcessor::computePeaks(constant(100, 2), 0).empty());
    EXPECT_TRUE(AudioVisualProcessor::computePeaks(constant(100, 2), -3).empty());
}

TEST(AudioVisualProcessor, SixteenChannelsGiveSixteenLanes) {
    const PeakLanes lanes = AudioVisualProcessor::computePeaks(constant(3000, 16, -0.5f), 500);
    ASSERT_EQ(lanes.size(), 16u);
    for (const auto& lane : lanes) {
        ASSERT_EQ(lane.size(), 500u);
        EXPECT_EQ(lane.front(), 0.5f);
    }
}

// ---- spectrogram

TEST(AudioVisualProcessor, SpectrogramHopAndColumns) {
    struct Case {
        std::int64_t frames;
        std::int64_t hop;
        std::int64_t columns;
    };
    // The hop is (frames - 2048) / 800 rounded down, but at least 1, and the columns are (frames -
    // 2048) / hop rounded down. For 48000 frames, 45952 / 800 gives hop 57 and 45952 / 57 gives
    // 806 columns. The count peaks just before the hop grows: 3647 frames still have hop 1 and
    // 1599 columns, while 3648 have hop 2 and 800.
    for (const Case& c : {Case{0, 1, 0}, Case{2048, 1, 0}, Case{2049, 1, 1}, Case{2847, 1, 799}, Case{3647, 1, 1599},
                          Case{3648, 2, 800}, Case{48000, 57, 806}, Case{60 * 48000, 3597, 800},
                          // Two hours at 192 kHz: the arithmetic stays 64-bit.
                          Case{std::int64_t(7200) * 192000, 1727997, 800}}) {
        SCOPED_TRACE(c.frames);
        const auto layout = AudioVisualProcessor::spectrogramLayout(c.frames);
        EXPECT_EQ(layout.columns, c.columns);
        // The hop is left unchecked for a layout with no columns.
        if (c.columns > 0) {
            EXPECT_EQ(layout.hop, c.hop);
        }
    }
}

TEST(AudioVisualProcessor, ShortBuffersGiveNoSpectrogram) {
    EXPECT_TRUE(AudioVisualProcessor::computeSpectrogram(PcmBuffer()).empty());
    EXPECT_TRUE(AudioVisualProcessor::computeSpectrogram(buffer({})).empty());
    // 2048 frames fill one window exactly and still give no column, since the count starts from
    // frames - 2048. One more frame gives the first column.
    EXPECT_TRUE(AudioVisualProcessor::computeSpectrogram(constant(2048, 2)).empty());

    const auto masks = AudioVisualProcessor::computeSpectrogram(constant(2049, 2));
    ASSERT_EQ(masks.size(), 2u);
    for (const auto& mask : masks) {
        EXPECT_EQ(mask.columns, 1);
        EXPECT_EQ(mask.bytes.size(), 1024u);
    }
}

TEST(AudioVisualProcessor, SilenceLeavesEveryPixelUnpainted) {
    const auto masks = AudioVisualProcessor::computeSpectrogram(constant(48000, 1));
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0].columns, 806);
    ASSERT_EQ(masks[0].bytes.size(), 806u * 1024u);
    for (std::uint8_t v : masks[0].bytes) ASSERT_EQ(v, 255);
}

TEST(AudioVisualProcessor, FullScaleSinePaintsItsBinAtRowFromTheTop) {
    // A whole number of periods, 100, fits the 2048-sample window, so the tone sits exactly on a
    // bin at whatever sample a column starts.
    constexpr int bin = 100;
    std::vector<float> sine(20000);
    for (std::size_t n = 0; n < sine.size(); ++n)
        sine[n] = float(std::sin(2.0 * std::numbers::pi * bin * double(n) / 2048.0));
    const auto masks = AudioVisualProcessor::computeSpectrogram(buffer({sine}));
    ASSERT_EQ(masks.size(), 1u);
    for (std::int64_t c = 0; c < masks[0].columns; c += 97) {
        // Row 0 is the highest bin, so bin 100 is at row 923. Row 100 belongs to bin 923, far from
        // the tone, and would be painted if the rows were upside down.
        EXPECT_EQ(masks[0].at(1023 - bin, c), 0) << "column " << c;
        EXPECT_GT(masks[0].at(bin, c), 200) << "the mirrored row stays empty, column " << c;
    }
}

TEST(AudioVisualProcessor, ColumnMatchesADoublePrecisionReference) {
    const std::vector<float> samples = noise(48000, 7);
    const auto masks = AudioVisualProcessor::computeSpectrogram(buffer({samples}));
    ASSERT_EQ(masks.size(), 1u);
    const auto layout = AudioVisualProcessor::spectrogramLayout(48000);

    for (std::int64_t column : {std::int64_t(0), std::int64_t(411)}) {
        const std::size_t start = std::size_t(column * layout.hop);
        // The reference windows the samples and sums the transform directly in double precision,
        // sharing no code with the processor. The window divides by 2048, not 2047, so it is
        // periodic: 0 at n = 0 and 1.633 at n = 1024.
        std::vector<double> x(2048);
        for (int n = 0; n < 2048; ++n)
            x[std::size_t(n)] = double(samples[start + std::size_t(n)]) * 0.8165 *
                                (1.0 - std::cos(2.0 * std::numbers::pi * n / 2048.0));
        std::vector<std::complex<double>> X(1025);
        for (int k = 0; k <= 1024; ++k) {
            std::complex<double> sum;
            for (int n = 0; n < 2048; ++n)
                sum += x[std::size_t(n)] * std::polar(1.0, -2.0 * std::numbers::pi * double(k) * n / 2048.0);
            X[std::size_t(k)] = sum;
        }
        for (int k = 0; k < 1024; ++k) {
            // Bin 0 carries the energy of both purely real bins, 0 and 1024, so the 1025 transform
            // values fit 1024 rows. The other bins take the squared magnitude of their complex
            // value.
            const double squared = k == 0 ? std::pow(2 * X[0].real(), 2) + std::pow(2 * X[1024].real(), 2)
                                          : std::norm(2.0 * X[std::size_t(k)]);
            const double db = 20 * std::log10(squared);
            // Levels of 0 dB and above give 0, and levels of -100 dB and below give 255. In
            // between, -20 dB gives 255 - 255 * 80 / 100 = 51.
            const double v = db < 0 ? 255 + 255 * (std::max(db, -100.0) + 100) / -100 : 0;
            const int expected = int(v);
            EXPECT_NEAR(int(masks[0].at(1023 - k, column)), expected, 1) << "bin " << k << " column " << column;
        }
    }
}

TEST(AudioVisualProcessor, MaskBytesFollowTheDecibelMapping) {
    // A sweep over twelve decades: the byte is the truncated mapping of 20·log10 of the value,
    // off by one only where the exact value lies within rounding of a whole number.
    for (int i = 0; i <= 120000; ++i) {
        const float s = float(std::pow(10.0, -7.0 + i * 1e-4));
        const double db = 20 * std::log10(double(s));
        const double v = db < 0 ? 255 + 255 * (std::max(db, -100.0) + 100) / -100 : 0;
        const int expected = int(v);
        const int got = AudioVisualProcessor::maskByte(s);
        // Truncation can land on either side of a whole number after a tiny rounding difference,
        // so only those values get a tolerance of one. The test on v keeps the painted end strict:
        // anything at or above 0 dB must give exactly 0.
        if (std::abs(v - std::round(v)) < 1e-4 && v > 0.5) {
            ASSERT_NEAR(got, expected, 1) << s;
        } else {
            ASSERT_EQ(got, expected) << s;
        }
    }
    struct Case {
        float squared;
        int byte;
    };
    for (const Case& c : {Case{0, 255}, Case{1e-5f, 255}, Case{1e-30f, 255}, Case{1, 0}, Case{1e30f, 0},
                          Case{std::numeric_limits<float>::infinity(), 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0},
                          Case{std::numeric_limits<float>::denorm_min(), 255}, Case{0.1f, 51}, Case{0.01f, 102}})
        EXPECT_EQ(AudioVisualProcessor::maskByte(c.squared), c.byte) << c.squared;
}

TEST(AudioVisualProcessor, MaskBytesMatchTheirThresholdsForEveryFloatOfThePaintedRange) {
    // The byte is at least j exactly when the value is at most 10^(-j/51) (as a float): the vector
    // mapping this processor runs must agree for every float, not only where the sweep lands.
    std::array<float, 256> thresholds{};
    // The mapping reduces to -51 * log10(s), hence these limits: index 51 holds 0.1, index 102
    // holds 0.01 and index 255 holds 1e-5.
    for (int j = 0; j < 256; ++j) thresholds[std::size_t(j)] = float(std::pow(10.0, -j / 51.0));
    // The floats go up one by one, so the largest j with s <= thresholds[j] only falls: it is
    // followed down from 255 rather than searched for again for each of the 140 million floats.
    int largest = 255;
    int wrong = 0;
    // For positive floats, adding one to the bit pattern gives the next larger float, so no value
    // is skipped. The range runs a little past both ends, 1e-5 and 1, to cover the clamped values
    // too.
    for (auto bits = std::bit_cast<std::uint32_t>(0.5e-5f); bits <= std::bit_cast<std::uint32_t>(1.01f); ++bits) {
        const float s = std::bit_cast<float>(bits);
        while (largest > 0 && !(s <= thresholds[std::size_t(largest)])) --largest;
        const int expected = s < 1.0f ? largest : 0;
        const int got = AudioVisualProcessor::maskByte(s);
        // The counter goes up only on a mismatch, and only the first five are printed, so a broken
        // mapping does not flood the log. The check after the loop still reports the total.
        if (got != expected && ++wrong <= 5) ADD_FAILURE() << s << ": " << got << " instead of " << expected;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(AudioVisualProcessor, NonFiniteAndOverRangeSamplesStayBounded) {
    std::vector<float> samples = noise(9000, 3);
    samples[10] = std::numeric_limits<float>::quiet_NaN();
    // The hop is 6952 / 800 = 8, so column 0 covers frames 0 to 2047 and holds only the NaN. The
    // infinities and the over-range sample fall in later columns.
    samples[5000] = std::numeric_limits<float>::infinity();
    samples[6000] = -std::numeric_limits<float>::infinity();
    samples[8000] = -1.5f;
    const auto masks = AudioVisualProcessor::computeSpectrogram(buffer({samples, std::vector<float>(9000, 1e30f)}));
    ASSERT_EQ(masks.size(), 2u);
    // Column 0 holds the NaN: every bin is NaN and paints fully.
    for (int r = 0; r < 1024; ++r) EXPECT_EQ(masks[0].at(r, 0), 0);
    // A huge constant overflows to infinity at DC: painted, never wrapped around.
    EXPECT_EQ(masks[1].at(1023, 0), 0);
    EXPECT_EQ(masks[0].bytes.size(), std::size_t(masks[0].columns) * 1024);
}

TEST(AudioVisualProcessor, AStopRequestEndsBothCallsEarly) {
    std::stop_source source;
    // The stop is requested before any call starts, so the outcome does not depend on timing. A
    // stopped call returns an empty result, not a partial one; buffers that are too short give the
    // same, so emptiness alone does not tell a caller which happened.
    source.request_stop();
    const PcmBuffer big = buffer({noise(2'000'000, 1), noise(2'000'000, 2)});
    EXPECT_TRUE(AudioVisualProcessor::computeSpectrogram(big, source.get_token()).empty());
    EXPECT_TRUE(AudioVisualProcessor::computePeaks(big, 500, source.get_token()).empty());
    EXPECT_TRUE(AudioVisualProcessor::shared().generateSpectrogram(big, source.get_token()).result().empty());
    EXPECT_TRUE(AudioVisualProcessor::shared().generateWaveform(big, 500, source.get_token()).result().empty());
    // Unstopped, the same calls do give their results.
    EXPECT_EQ(AudioVisualProcessor::computePeaks(big, 500).size(), 2u);
}

TEST(AudioVisualProcessor, ParallelCallsGiveTheSameBytesAsSequentialOnes) {
    const PcmBuffer a = buffer({noise(100000, 11), noise(100000, 12)});
    const PcmBuffer b = buffer({noise(70000, 13)});
    const auto seqA = AudioVisualProcessor::computeSpectrogram(a);
    const auto seqB = AudioVisualProcessor::computeSpectrogram(b);

    auto& processor = AudioVisualProcessor::shared();
    // The four requests are issued before any result is read, so they may overlap. Buffer a is
    // asked for twice to have two spectrograms and a waveform drawn from the same samples, and any
    // working memory shared between jobs would show as differing bytes.
    auto fa = processor.generateSpectrogram(a);
    auto fb = processor.generateSpectrogram(b);
    auto fc = processor.generateSpectrogram(a);
    auto peaks = processor.generateWaveform(a, 500);
    const auto parA = fa.result(), parB = fb.result(), parC = fc.result();
    ASSERT_EQ(parA.size(), 2u);
    ASSERT_EQ(parB.size(), 1u);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(parA[ch].bytes, seqA[ch].bytes);
        EXPECT_EQ(parC[ch].bytes, seqA[ch].bytes);
    }
    EXPECT_EQ(parB[0].bytes, seqB[0].bytes);
    // The peaks are compared as exact floats, which works because the noise contains no NaN.
    EXPECT_EQ(peaks.result(), AudioVisualProcessor::computePeaks(a, 500));
}
