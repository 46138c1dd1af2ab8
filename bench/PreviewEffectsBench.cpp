// Preview effects on 60 s of 48 kHz stereo, each against a baseline measured in the same run:
// pitch -7 st and the pitch-preserving ramp 1.0 -> 0.5 against a bare Rubber Band loop with the
// same options, blocks and ratios; reverse and uniform 0.5 varispeed against a memcpy of their
// output; the 24-bit clip export against sf_writef_float of pre-interleaved frames.
#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Reverse/ReverseEffect.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/Waveform/AudioExportManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

using namespace vessa;

namespace {

// Renders one shared stereo signal through each effect and through a bare loop that does the least
// work for an output of that size. source() is built once, before the runs, and the benchmarks
// only read it. The registered functions run under RatioReporter, which keeps the seconds per
// iteration by function name while the usual table is printed. main then looks up each pair by
// those names, so renaming a benchmark function means changing its string there too.
constexpr double kRate = 48000;
// 2,880,000 frames per channel, about 23 MB of float samples for the two.
constexpr std::size_t kFrames = 60 * 48000;

// The channels carry different tones, 440 and 660 Hz, with peaks of 0.4 and 0.3, well inside full
// scale. Later calls return the same buffer by reference.
const PcmBuffer& source() {
    static const PcmBuffer buffer = [] {
        std::vector<std::vector<float>> planes(2, std::vector<float>(kFrames));
        for (std::size_t i = 0; i < kFrames; ++i) {
            planes[0][i] = 0.4f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / kRate));
            planes[1][i] = 0.3f * float(std::sin(2 * std::numbers::pi * 660 * double(i) / kRate));
        }
        return PcmBuffer(std::move(planes), kRate);
    }();
    return buffer;
}

// The bare stretcher loop: the same options and 4096-frame blocks, `ratioAt(consumed)` per block.
template <typename RatioAt>
std::size_t bareStretch(std::size_t capacity, double pitchScale, RatioAt ratioAt) {
    using RubberBand::RubberBandStretcher;
    // Real-time mode is what allows the ratio to change between blocks; an offline stretcher needs
    // it fixed before processing starts.
    RubberBandStretcher s(std::size_t(kRate), 2,
                          RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
                              RubberBandStretcher::OptionChannelsTogether,
                          ratioAt(0.0), pitchScale);
    // Must be set before the first process call, and no block fed below may exceed it.
    s.setMaxProcessSize(4096);
    std::vector<std::vector<float>> out(2, std::vector<float>(capacity));
    std::vector<float> zeros(4096), l(4096), r(4096);
    float* block[2] = {l.data(), r.data()};
    // fed counts source frames handed in and written counts output frames kept. consumed is the
    // source position the output has reached, which lags behind fed by what the stretcher still
    // holds.
    std::size_t fed = 0, written = 0;
    double consumed = 0;
    while (written < capacity) {
        const double ratio = ratioAt(consumed);
        s.setTimeRatio(ratio);
        // Feeds until a whole block is ready, so the retrieve below gets 4096 frames each time.
        while (s.available() < 4096) {
            // The stretcher may ask for 0 frames; the floor of 256 keeps the loop moving, and the
            // ceiling keeps to the declared maximum. A request of 0 becomes 256, one of 9000
            // becomes 4096.
            std::size_t n = std::clamp<std::size_t>(s.getSamplesRequired(), 256, 4096);
            // Once the source has run out, silence pushes the remaining output through. Without it
            // available() would stop growing and the inner loop would not end.
            const float* in[2] = {zeros.data(), zeros.data()};
            if (fed < kFrames) {
                n = std::min(n, kFrames - fed);
                in[0] = source().channel(0).data() + fed;
                in[1] = source().channel(1).data() + fed;
                fed += n;
            }
            s.process(in, n, false);
        }
        const std::size_t n = s.retrieve(block, 4096);
        // The last block is cut to fit: for 2,880,064 frames, 703 blocks give 2,879,488 and the
        // 704th adds just 576.
        const std::size_t copy = std::min(capacity - written, n);
        std::memcpy(out[0].data() + written, l.data(), copy * 4);
        std::memcpy(out[1].data() + written, r.data(), copy * 4);
        written += copy;
        // Uses the ratio this block was made with: at ratio 2, 4096 output frames stand for 2048
        // source frames.
        consumed += double(n) / ratio;
    }
    return written;
}

// Seven semitones down is a pitch scale of 2^(-7/12), about 0.667. The time ratio stays 1, so the
// output is as long as the source, plus 64 frames.
void PitchBare(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bareStretch(kFrames + 64, std::pow(2.0, -7 / 12.0), [](double) { return 1.0; }));
}
void Pitch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PitchRenderEngine::render(source(), {-7}));
}
void RampBare(benchmark::State& state) {
    // The length comes from the engine's own formula, so the baseline's output size follows if
    // that formula changes.
    const auto capacity = std::size_t(kRate * SpeedRenderEngine::outputSeconds(60, 1.0, 0.5)) + 64;
    for (auto _ : state)
        benchmark::DoNotOptimize(bareStretch(capacity, 1.0, [](double consumed) {
            // The ratio is the inverse of a speed that falls in a straight line over the source:
            // 1.0 at the start, 0.75 halfway (ratio 1.333), 0.5 at the end (ratio 2). The inner
            // min holds 0.5 when consumed runs past the end. The speed is rounded to float before
            // it is inverted.
            return 1.0 / double(float(std::max(0.05, 1.0 - 0.5 * std::min(consumed / double(kFrames - 1), 1.0))));
        }));
}
void Ramp(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SpeedRenderEngine::render(source(), {1.0, 0.5, true, false}));
}

// The target is allocated and zeroed inside the timed loop, so the floor covers a fresh output
// buffer as well as the copy. frames must be at least 1, because the last sample is read to keep
// the copies from being optimised away.
void copyOutput(benchmark::State& state, std::size_t frames) {
    std::vector<std::vector<float>> from(2, std::vector<float>(frames, 0.1f));
    for (auto _ : state) {
        std::vector<std::vector<float>> to(2, std::vector<float>(frames));
        for (int c = 0; c < 2; ++c) std::memcpy(to[c].data(), from[c].data(), frames * 4);
        benchmark::DoNotOptimize(to[1][frames - 1]);
    }
}
void ReverseCopy(benchmark::State& state) { copyOutput(state, kFrames); }
void Reverse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReverseRenderEngine::render(source()));
}
// Half speed turns 2,880,000 frames into twice as many; with the extra one the copy moves
// 5,760,001 per channel.
void VarispeedCopy(benchmark::State& state) { copyOutput(state, kFrames * 2 + 1); }
void Varispeed(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SpeedRenderEngine::render(source(), {0.5, 0.5, false, true}));
}

// Shared by both export benchmarks; the static is destroyed at normal exit and takes the folder
// with it.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Interleaving happens before the loop, so the timing covers opening, converting, writing and
// closing: 17,280,000 bytes of 24-bit samples per pass.
void ExportBare(benchmark::State& state) {
    std::vector<float> interleaved(kFrames * 2);
    for (std::size_t i = 0; i < kFrames; ++i) {
        interleaved[2 * i] = source().channel(0)[i];
        interleaved[2 * i + 1] = source().channel(1)[i];
    }
    const QByteArray path = QFile::encodeName(folder().filePath("bare.wav"));
    for (auto _ : state) {
        SF_INFO info{};
        info.samplerate = int(kRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* f = sf_open(path.constData(), SFM_WRITE, &info);
        // Makes libsndfile clamp samples beyond full scale during the conversion to integers,
        // where they could otherwise wrap round.
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        sf_writef_float(f, interleaved.data(), sf_count_t(kFrames));
        sf_close(f);
    }
}
void Export(benchmark::State& state) {
    Settings settings(folder().filePath("settings.json"));
    const QString clips = folder().filePath("clips");
    QDir().mkpath(clips);
    // The exporter gets its target through the settings, not as an argument. The folder is created
    // first so that it exists when the bookmark is made, since the result is dereferenced at once.
    settings.set(SettingsKeys::customClipDirectoryBookmark, *makeBookmark(clips));
    AudioExportManager exporter(&settings);
    const ClipRequest request{QStringLiteral("Bench"), {source(), kRate, 60.0, 24, false}, 0, 60, std::nullopt};
    for (auto _ : state) {
        auto path = exporter.exportClipSync(request);
        // Clearing up is off the clock and lets each pass start without the previous clip. rmdir
        // removes the clip's parent folder only if it is empty.
        state.PauseTiming();
        if (path) {
            QFile::remove(*path);
            QDir().rmdir(QFileInfo(*path).path());
        }
        state.ResumeTiming();
    }
}

// Benchmarks run in the order they are registered, so each baseline runs just before its
// counterpart, under much the same conditions. MinTime makes the slow stretches repeat for at
// least a second.
BENCHMARK(PitchBare)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Pitch)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RampBare)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Ramp)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ReverseCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(Reverse)->Unit(benchmark::kMillisecond);
BENCHMARK(VarispeedCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(Varispeed)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportBare)->Unit(benchmark::kMillisecond);
BENCHMARK(Export)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Keeps plain, successful runs and leaves out aggregates such as means. function_name has
        // no "/min_time" suffix, so "Pitch" is found under that name. The adjusted time is in the
        // registered milliseconds, hence the division: 850 becomes 0.85 s. A repeated benchmark
        // keeps its last run.
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type != Run::RT_Aggregate)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1000.0;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    (void)source();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& s = reporter.seconds;
    // operator[] yields 0 for a name that did not run, so a pair cut by a filter prints nothing
    // and is never divided by zero.
    auto ratio = [&](const char* label, const char* ours, const char* base, double target) {
        if (s[ours] > 0 && s[base] > 0)
            std::printf("%-28s %.3fx of its baseline (target <= %.1f)\n", label, s[ours] / s[base], target);
    };
    ratio("pitch -7 st", "Pitch", "PitchBare", 1.1);
    ratio("pitch-preserving 1.0->0.5", "Ramp", "RampBare", 1.1);
    ratio("reverse", "Reverse", "ReverseCopy", 1.5);
    ratio("uniform 0.5 varispeed", "Varispeed", "VarispeedCopy", 4.0);
    ratio("exportClipSync, 24-bit", "Export", "ExportBare", 1.3);
    // Seconds of audio per second of work: a render taking 0.5 s gives 120x.
    if (s["Pitch"] > 0) std::printf("pitch real-time factor: %.1fx\n", 60.0 / s["Pitch"]);
    benchmark::Shutdown();
    return 0;
}
