// Peaks and spectrogram benchmarks on a 10-minute 48 kHz stereo 16-bit WAV (generated once under
// build/bench/audio-data), each against a baseline measured in the same run: both started
// together as the pane does against decoding the file, the peak pass against a bare max-abs loop
// over the same planes, the spectrogram against 800 bare FFTs per channel.
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/FftwPlanner.h"
#include "Services/Visualize/AudioVisualProcessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <string>

using namespace vessa;

namespace {

QString wavPath() {
    const QString dir = QCoreApplication::applicationDirPath() + "/audio-data";
    QDir().mkpath(dir);
    return dir + "/visualize-ten-minutes.wav";
}

bool writeWav(const QString& path) {
    if (QFile::exists(path)) return true;
    constexpr int rate = 48000;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const QString temp = path + ".part";
    SNDFILE* f = sf_open(temp.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!f) return false;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> block(2 * 4800);
    const sf_count_t frames = sf_count_t(rate) * 600;
    for (sf_count_t done = 0; done < frames; done += 4800) {
        for (int i = 0; i < 4800; ++i) {
            const double t = double(done + i) / rate;
            block[std::size_t(2 * i)] = float(0.5 * std::sin(2 * std::numbers::pi * 220 * t)) + noise(rng);
            block[std::size_t(2 * i + 1)] = float(0.4 * std::sin(2 * std::numbers::pi * 330 * t)) + noise(rng);
        }
        sf_writef_float(f, block.data(), 4800);
    }
    sf_close(f);
    return QFile::rename(temp, path);
}

PcmBuffer& decoded() {
    static PcmBuffer buffer = [] {
        auto raw = AudioLoader::loadRawBuffer(wavPath());
        return raw ? raw->pcmBuffer : PcmBuffer();
    }();
    return buffer;
}

void decodeBaseline(benchmark::State& state) {
    for (auto _ : state) {
        auto raw = AudioLoader::loadRawBuffer(wavPath());
        if (!raw) state.SkipWithError(raw.error().description().c_str());
        benchmark::DoNotOptimize(raw);
    }
}

void paneStart(benchmark::State& state) {
    const PcmBuffer& pcm = decoded();
    for (auto _ : state) {
        auto peaks = AudioVisualProcessor::shared().generateWaveform(pcm, 500);
        auto masks = AudioVisualProcessor::shared().generateSpectrogram(pcm);
        benchmark::DoNotOptimize(peaks.result());
        benchmark::DoNotOptimize(masks.result());
    }
}

void peakPass(benchmark::State& state) {
    const PcmBuffer& pcm = decoded();
    for (auto _ : state) benchmark::DoNotOptimize(AudioVisualProcessor::computePeaks(pcm, 500));
}

// The floor of the peak pass: one running max-abs over each plane, nothing stored.
void bareMaxAbs(benchmark::State& state) {
    const PcmBuffer& pcm = decoded();
    for (auto _ : state) {
        for (int ch = 0; ch < pcm.channelCount(); ++ch) {
            float m = 0;
            for (float v : pcm.channel(ch)) m = std::max(m, std::fabs(v));
            benchmark::DoNotOptimize(m);
        }
    }
}

void spectrogram(benchmark::State& state) {
    const PcmBuffer& pcm = decoded();
    for (auto _ : state) benchmark::DoNotOptimize(AudioVisualProcessor::computeSpectrogram(pcm));
}

// 800 bare transforms per channel on preallocated buffers.
void bareFfts(benchmark::State& state) {
    const PcmBuffer& pcm = decoded();
    float* in = fftwf_alloc_real(2048);
    fftwf_complex* out = fftwf_alloc_complex(1025);
    fftwf_plan plan;
    {
        std::lock_guard lock(fftwPlannerMutex());
        plan = fftwf_plan_dft_r2c_1d(2048, in, out, FFTW_ESTIMATE);
    }
    const auto layout = AudioVisualProcessor::spectrogramLayout(std::int64_t(pcm.frameLength()));
    for (auto _ : state) {
        for (int ch = 0; ch < pcm.channelCount(); ++ch)
            for (std::int64_t c = 0; c < 800; ++c) {
                std::copy_n(pcm.channel(ch).data() + c * layout.hop, 2048, in);
                fftwf_execute(plan);
                benchmark::DoNotOptimize(out[1][0]);
            }
    }
    {
        std::lock_guard lock(fftwPlannerMutex());
        fftwf_destroy_plan(plan);
    }
    fftwf_free(in);
    fftwf_free(out);
}

std::map<std::string, double> results; // seconds per iteration, by name

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                results[run.run_name.function_name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
};

void report(const char* what, const char* value, const char* baseline, double target) {
    if (!results.count(value) || !results.count(baseline)) return;
    const double ratio = results[value] / results[baseline];
    std::printf("%-58s %9.4f / %9.4f = ratio %.3f (target <= %.2f) %s\n", what, results[value], results[baseline], ratio,
                target, ratio <= target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Preparing %s (once)...\n", qPrintable(wavPath()));
    if (!writeWav(wavPath()) || decoded().isEmpty()) {
        std::fprintf(stderr, "could not write or decode %s\n", qPrintable(wavPath()));
        return 1;
    }
    benchmark::RegisterBenchmark("Pane/peaksAndSpectrogram", paneStart)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Decode/loadRawBuffer", decodeBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark("Peaks/T500", peakPass)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Bare/maxAbs", bareMaxAbs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Spectrogram", spectrogram)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Bare/fftw800PerChannel", bareFfts)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    report("peaks + spectrogram started together vs decoding (s)", "Pane/peaksAndSpectrogram", "Decode/loadRawBuffer", 0.5);
    report("peak pass vs bare max-abs loop (s)", "Peaks/T500", "Bare/maxAbs", 1.2);
    report("spectrogram vs 800 bare FFTs per channel (s)", "Spectrogram", "Bare/fftw800PerChannel", 1.5);
    return 0;
}
