// Log-mel front end: window selection, the feature maths against a direct DFT, the filter file.
#include "Extensions/VessaError.h"
#include "Services/Glap/ModelFiles.h"
#include "Services/Preprocess/FftwPlanner.h"
#include "Services/Preprocess/GlapAudioProcessor.h"

#include <fftw3.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <numbers>
#include <random>

using namespace vessa;
namespace fs = std::filesystem;

namespace {

// Without the variable the path is relative, so the tests must then run from a directory that
// holds a resources folder.
fs::path resourcesDir() {
    const char* env = std::getenv("VESSA_RESOURCES");
    return env ? fs::path(env) : fs::path("resources");
}

fs::path committedFilters() { return resourcesDir() / "Models" / "glap_mel_filters.json"; }

// Built on the first call and then shared by the tests. If the constructor throws, the static
// stays uninitialised and the next call tries again.
const GlapAudioProcessor& processor() {
    static GlapAudioProcessor instance(committedFilters());
    return instance;
}

// The fixed default seed makes calls repeatable, and a shorter call with the same amplitude and
// seed is a prefix of a longer one.
std::vector<float> noise(std::size_t n, float amplitude = 0.1f, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

// A fatal assertion leaves just this helper: the calling test is marked failed but carries on with
// its next statement.
void expectFinite(const MelBatch& batch) {
    for (float v : batch.values) ASSERT_TRUE(std::isfinite(v));
}

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("vessa-logmel-" + std::to_string(std::random_device{}()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // The name may contain subfolders, since missing parents are created first. The stream is a
    // temporary, closed at the end of its statement, so the text is on disk before the path is
    // returned.
    fs::path write(const std::string& name, const std::string& text) const {
        auto p = path / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return p;
    }
};

// The cell text goes in verbatim, which lets callers plant strings, arrays or null as well as
// numbers. filterJson(2, 2) gives [[0.5,0.5],[0.5,0.5]].
std::string filterJson(std::size_t rows, std::size_t cols, const std::string& cell = "0.5") {
    std::string s = "[";
    for (std::size_t r = 0; r < rows; ++r) {
        s += r ? ",[" : "[";
        for (std::size_t c = 0; c < cols; ++c) s += (c ? "," : "") + cell;
        s += "]";
    }
    return s + "]";
}

} // namespace

struct WindowCase {
    std::size_t samples;
    std::vector<double> starts;  // empty: no result
};

TEST(LogMel, WindowTableGivesStartTimesAndFrames) {
    // At 16 kHz a 10 s window is 160000 samples and windows step by 10 - 5 = 5 s, or 80000. With
    // 168000 samples the 8000 left over get no window of their own; one sample more adds a window
    // aligned to the end of the input, at 168001 - 160000 = 8001.
    const WindowCase cases[] = {
        {0, {}},
        {80000, {0.0}},
        {160000, {0.0}},
        {168000, {0.0}},
        {168001, {0.0, 8001 / 16000.0}},
        {400000, {0.0, 5.0, 10.0, 15.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        auto input = noise(c.samples);
        auto batch = processor().calculateLogMel(input, 10, 5);
        if (c.starts.empty()) {
            EXPECT_FALSE(batch.has_value());
            continue;
        }
        ASSERT_TRUE(batch.has_value());
        EXPECT_EQ(batch->batch, int(c.starts.size()));
        // Padding by 256 on each side gives 160512 samples, and a 512-sample frame every 160 fits
        // (160512 - 512) / 160 + 1 = 1001 times.
        EXPECT_EQ(batch->frames, 1001);
        EXPECT_EQ(batch->values.size(), c.starts.size() * 64 * 1001);
        ASSERT_EQ(batch->startTimes.size(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i) EXPECT_DOUBLE_EQ(batch->startTimes[i], c.starts[i]);
        expectFinite(*batch);
    }
}

// Frame t is centred on sample 160·t, so frame 100 sits at 16000, inside the noise, while frame
// 900 sits at 144000, well past its end at 80000.
TEST(LogMel, ShortInputIsZeroPaddedAtTheEnd) {
    auto input = noise(80000);
    auto batch = processor().calculateLogMel(input);
    ASSERT_TRUE(batch);
    // The second half of the window is zeros: its frames sit at the clamp floor (-100 dB).
    EXPECT_FLOAT_EQ(batch->at(0, 10, 900), 4.3429446f * std::log(1e-10f));
    EXPECT_GT(batch->at(0, 10, 100), -60.0f);
}

TEST(LogMel, CorruptAndSilentWindowsAreLeftOut) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        // First window all NaN (zeros after sanitising: silent); second half-NaN, kept.
        auto input = noise(240000);
        // The windows start at 0 and 80000, so 160000 NaNs fill the first one and the first half
        // of the second.
        std::fill(input.begin(), input.begin() + 160000, nan);
        auto batch = processor().calculateLogMel(input);
        ASSERT_TRUE(batch);
        // The surviving window keeps its own start time; it is not renumbered to 0 when the one
        // before it is dropped.
        EXPECT_EQ(batch->startTimes, std::vector<double>{5.0});
        expectFinite(*batch);
    }
    {
        // A short all-NaN sound is one silent window.
        std::vector<float> input(50000, nan);
        EXPECT_FALSE(processor().calculateLogMel(input));
    }
    {
        // Infinities are zeroed like NaN; the rest of the window still counts.
        auto input = noise(160000);
        // The step of 97 is odd, so the index alternates between even and odd and both signs of
        // infinity occur: -inf at 0, +inf at 97.
        for (std::size_t i = 0; i < input.size(); i += 97) input[i] = (i % 2) ? inf : -inf;
        auto batch = processor().calculateLogMel(input);
        ASSERT_TRUE(batch);
        expectFinite(*batch);
    }
    {
        // Squares beyond float range: the first window's energy is not finite and it is skipped.
        auto input = noise(240000);
        // 1e30 squared is 1e60, far above the float maximum of about 3.4e38. These 80000 samples
        // end just where the second window begins, so that one is unaffected.
        for (std::size_t i = 0; i < 80000; ++i) input[i] = 1e30f;
        auto batch = processor().calculateLogMel(input);
        ASSERT_TRUE(batch);
        EXPECT_EQ(batch->startTimes, std::vector<double>{5.0});
    }
    {
        // Digital silence everywhere, and a quiet signal under the threshold.
        EXPECT_FALSE(processor().calculateLogMel(std::vector<float>(400000, 0.0f)));
        EXPECT_FALSE(processor().calculateLogMel(noise(400000, 1e-7f)));
    }
}

TEST(LogMel, BadWindowArgumentsGiveNothing) {
    auto input = noise(200000);
    // The second number is an overlap, and the step is window minus overlap: the first two pairs
    // give steps of 0 and -2. The next two have positive steps but no positive window length. The
    // last asks for 1.6e9 samples, and is refused although a short input is otherwise padded.
    const std::pair<int, int> bad[] = {{10, 10}, {10, 12}, {0, -5}, {-3, -10}, {100000, 5}};
    for (auto [window, hop] : bad) {
        SCOPED_TRACE(window);
        EXPECT_FALSE(processor().selectWindows(input, window, hop));
        EXPECT_FALSE(processor().calculateLogMel(input, window, hop));
    }
    // A different valid pair: 4 s windows every 3 s.
    auto windows = processor().selectWindows(input, 4, 1);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->windowLength, 64000u);
    // The step is 4 - 1 = 3 s, or 48000 samples. The window at 96000 ends at 160000 and one at
    // 144000 would overrun the input, so the last window is moved back to 200000 - 64000 = 136000.
    EXPECT_EQ(windows->starts, (std::vector<std::size_t>{0, 48000, 96000, 136000}));
}

TEST(LogMel, SlicedWindowsEqualTheWholeCall) {
    auto input = noise(400000);
    auto whole = processor().calculateLogMel(input);
    auto windows = processor().selectWindows(input);
    ASSERT_TRUE(whole && windows);
    // The third start is 160000, hence the 10.0 s below. Starts are offsets into the whole input,
    // which is why melForWindows still gets all of it rather than a slice.
    MelWindows second{windows->windowLength, {windows->starts[2]}};
    auto part = processor().melForWindows(input, second);
    ASSERT_EQ(part.batch, 1);
    EXPECT_EQ(part.startTimes, std::vector<double>{10.0});
    // The comparison is exact, with no tolerance: a window's values must not depend on which other
    // windows are computed in the same call.
    EXPECT_TRUE(std::equal(part.values.begin(), part.values.end(), whole->window(2)));
}

TEST(LogMel, OverlappingCallsAgree) {
    auto input = noise(400000, 0.2f, 21);
    auto expected = processor().calculateLogMel(input);
    ASSERT_TRUE(expected);
    // The tasks hold the input by reference. Futures from std::async wait in their destructors,
    // and this vector is destroyed before the input, so an early return from a failed assertion
    // leaves no task reading freed samples.
    std::vector<std::future<std::optional<MelBatch>>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return processor().calculateLogMel(input); }));
    // A second processor plans its FFT while the first one's calls run, with no wisdom left
    // from the first plan: a plan picked by timing could differ, and with it the last bits.
    {
        // FFTW allows concurrent execution of plans, but its planner and wisdom functions share
        // global state and need a common lock. The block releases it before the second processor
        // is built.
        std::lock_guard lock(fftwPlannerMutex());
        fftwf_forget_wisdom();
    }
    GlapAudioProcessor other(committedFilters());
    for (auto& call : calls) {
        auto batch = call.get();
        ASSERT_TRUE(batch);
        EXPECT_EQ(batch->values, expected->values);
    }
    // Its own plan gives the same bytes: identical input, identical vectors, run after run.
    auto fromOther = other.calculateLogMel(input);
    ASSERT_TRUE(fromOther);
    EXPECT_EQ(fromOther->values, expected->values);
}

TEST(LogMel, OneFrameMatchesDirectDft) {
    auto input = noise(160000, 0.3f, 11);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] += 0.2f * std::sin(2 * std::numbers::pi * 440.0 * i / 16000.0);
    auto batch = processor().calculateLogMel(input);
    ASSERT_TRUE(batch);
    const auto& filters = processor().melFilters();
    const int n = 160000;
    auto padded = [&](long i) -> double {  // reflection padding by 256
        // Reflection does not repeat the edge sample: padded index 0 maps to sample 256, index 256
        // to sample 0, and at the far end position 160000 maps to 2·159999 - 160000 = 159998.
        long j = i - 256;
        if (j < 0) j = -j;
        if (j >= n) j = 2 * (n - 1) - j;
        return input[std::size_t(j)];
    };
    // Frames 0 and 1 reach into the padding at the start and frame 1000 into the padding at the
    // end; frame 500 touches neither.
    for (int frame : {0, 1, 500, 1000}) {
        SCOPED_TRACE(frame);
        std::vector<double> power(257);
        for (int f = 0; f < 257; ++f) {
            std::complex<double> sum = 0;
            for (int i = 0; i < 512; ++i) {
                // This is the periodic Hann window, divided by 512; the symmetric form, divided by
                // 511, would give slightly different values.
                double w = 0.5 * (1 - std::cos(2 * std::numbers::pi * i / 512));
                sum += padded(long(frame) * 160 + i) * w * std::polar(1.0, -2 * std::numbers::pi * f * i / 512);
            }
            power[f] = std::norm(sum);
        }
        for (int m = 0; m < 64; ++m) {
            double mel = 0;
            // The filter matrix is stored by frequency bin, with the 64 band weights of one bin
            // side by side.
            for (int f = 0; f < 257; ++f) mel += power[f] * filters[std::size_t(f) * 64 + m];
            double expected = 10 * std::log10(std::max(mel, 1e-10));
            // The tolerance grows with the level: 0.05 at -50 dB, and never below 0.001.
            EXPECT_NEAR(batch->at(0, m, frame), expected, 1e-3 * std::max(1.0, std::abs(expected)));
        }
    }
}

TEST(MelFilters, CommittedFileMatchesTheFormula) {
    std::ifstream in(committedFilters());
    ASSERT_TRUE(in) << committedFilters();
    auto json = nlohmann::json::parse(in);
    ASSERT_EQ(json.size(), 257u);
    auto mel = [](double hz) { return 2595 * std::log10(1 + hz / 700); };
    auto hz = [](double m) { return 700 * (std::pow(10, m / 2595) - 1); };
    std::vector<double> edges(66);
    // The 64 triangles need 66 edges, because band m rises from edge m to m + 1 and falls to m +
    // 2. They are evenly spaced in mel from 0 to 8000 Hz.
    for (int i = 0; i < 66; ++i) edges[i] = hz(mel(8000) * i / 65);
    for (int k = 0; k < 257; ++k) {
        ASSERT_EQ(json[k].size(), 64u);
        // Bins are 16000 / 512 = 31.25 Hz apart, so bin 256 lands on 8000 Hz.
        double f = 31.25 * k;
        for (int m = 0; m < 64; ++m) {
            double up = (f - edges[m]) / (edges[m + 1] - edges[m]);
            double down = (edges[m + 2] - f) / (edges[m + 2] - edges[m + 1]);
            // The smaller of the two slopes forms a triangle with a peak of 1 at its middle edge,
            // not scaled by band width; outside the band one slope is negative and the weight is
            // 0.
            EXPECT_NEAR(json[k][m].get<double>(), std::max(0.0, std::min(up, down)), 1e-6) << k << "," << m;
        }
    }
    // Every band gets some weight, the top band included.
    for (int m = 0; m < 64; ++m) {
        // The narrow low bands are the tight case: band 0 spans roughly 0 to 56 Hz, so bin 1 alone
        // gives it weight.
        double sum = 0;
        for (int k = 0; k < 257; ++k) sum += json[k][m].get<double>();
        EXPECT_GT(sum, 0.0) << m;
    }
}

TEST(MelFilters, BadFilesFailConstructionWithCodeOne) {
    TempDir dir;
    std::string tooMany = filterJson(257, 64);
    // The text ends in two brackets, so inserting before both puts a 65th number in the last row,
    // 16449 in all.
    tooMany.insert(tooMany.size() - 2, ",1");
    // The string, nested and null files have the right number of cells, so the cell type alone
    // must fail them. 1e300 is a valid double that does not fit a float.
    const std::pair<std::string, std::string> files[] = {
        {"empty.json", ""},
        {"garbage.json", "not json at all"},
        {"object.json", "{\"a\": 1}"},
        {"flat.json", "[1, 2, 3]"},
        {"short.json", filterJson(257, 63)},
        {"long.json", tooMany},
        {"strings.json", filterJson(257, 64, "\"0.5\"")},
        {"nested.json", filterJson(257, 64, "[0.5]")},
        {"overflow.json", filterJson(257, 64, "1e300")},
        {"null.json", filterJson(257, 64, "null")},
    };
    // An exception of another type is not caught here; it ends the test as a failure and the
    // remaining files go untried.
    auto expectCodeOne = [](const fs::path& file) {
        try {
            GlapAudioProcessor p(file);
            ADD_FAILURE() << "constructed from " << file;
        } catch (const VessaException& e) {
            EXPECT_EQ(e.kind(), VessaError::Kind::melFiltersUnreadable) << file;
            EXPECT_EQ(e.description(), "无法加载梅尔滤波器 JSON");
        }
    };
    for (const auto& [name, text] : files) expectCodeOne(dir.write(name, text));
    expectCodeOne(dir.path / "missing.json");
    expectCodeOne(dir.path);  // a directory
    // 257 rows of 64 is not required: any split into exactly 16448 numbers is the same matrix.
    EXPECT_NO_THROW(GlapAudioProcessor(dir.write("split.json", filterJson(64, 257))));
}

TEST(MelFilters, ModelFilesPreferTheSupportFolder) {
    TempDir support, resources;
    // Built while both folders are empty and kept throughout, so the later calls show that locate
    // looks at the disk each time.
    ModelFiles files(support.path, resources.path);
    EXPECT_FALSE(files.locate(ModelFiles::melFiltersFileName));
    // The braces matter: with parentheses the statement would declare a new variable called files.
    EXPECT_THROW(GlapAudioProcessor{files}, VessaException);

    auto inResources = resources.write("Models/glap_mel_filters.json", filterJson(257, 64));
    EXPECT_EQ(files.locate(ModelFiles::melFiltersFileName), inResources);
    auto inSupport = support.write("Models/glap_mel_filters.json", filterJson(257, 64, "0.25"));
    EXPECT_EQ(files.locate(ModelFiles::melFiltersFileName), inSupport);
    GlapAudioProcessor p(files);
    // The weight tells the two files apart: 0.25 is in the support folder, 0.5 in the resources.
    EXPECT_FLOAT_EQ(p.melFilters()[100], 0.25f);
    // A folder in the way of the file is not the file.
    fs::remove(inSupport);
    fs::create_directories(inSupport);
    EXPECT_EQ(files.locate(ModelFiles::melFiltersFileName), inResources);
    // An empty support path is passed over and the resources folder still answers.
    EXPECT_EQ(ModelFiles({}, resources.path).locate(ModelFiles::melFiltersFileName), inResources);
}
