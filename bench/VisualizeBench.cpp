// Peaks and spectrogram benchmarks on a 10-minute 48 kHz stereo 16-bit WAV (generated once under
// build/bench/audio-data), each against a baseline measured in the same run: both started
// together as the pane does against decoding the file, the peak pass against a bare max-abs loop
// over the same planes, the spectrogram against 800 bare FFTs per channel. The preview decode of
// the WAV and of FLAC and MP3 copies of it (made once with ffmpeg), alone and followed by the
// pane's peaks and spectrogram, runs against ffmpeg's own null decode of the same file.
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/FftwPlanner.h"
#include "Services/Visualize/AudioVisualProcessor.h"
#include "bench/BenchRatio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The WAV re-encoded by ffmpeg as `extension` (once); empty when ffmpeg is missing or fails.
QString encodedCopy(const QString& extension, const QStringList& codecArguments) {
    const QString path = QFileInfo(wavPath()).path() + "/visualize-ten-minutes." + extension;
    if (QFile::exists(path)) return path;
    const QString temp = path + ".part." + extension;
    QStringList arguments{"-nostdin", "-v", "error", "-y", "-i", wavPath()};
    arguments << codecArguments << temp;
    if (QProcess::execute("ffmpeg", arguments) != 0 || !QFile::rename(temp, path)) {
        QFile::remove(temp);
        return {};
    }
    return path;
}

void decodeFile(benchmark::State& state, QString path) {
    for (auto _ : state) {
        auto raw = AudioLoader::loadRawBuffer(path);
        if (!raw) state.SkipWithError(raw.error().description().c_str());
        benchmark::DoNotOptimize(raw);
    }
}

// What selecting a file costs the pane: the decode, then the peaks and the spectrogram started
// together and both awaited.
void decodePeaksAndSpectrogram(benchmark::State& state, QString path) {
    for (auto _ : state) {
        auto raw = AudioLoader::loadRawBuffer(path);
        if (!raw) {
            state.SkipWithError(raw.error().description().c_str());
            break;
        }
        auto peaks = AudioVisualProcessor::shared().generateWaveform(raw->pcmBuffer, 500);
        auto masks = AudioVisualProcessor::shared().generateSpectrogram(raw->pcmBuffer);
        benchmark::DoNotOptimize(peaks.result());
        benchmark::DoNotOptimize(masks.result());
    }
}

// ffmpeg's decode of the same file into its null muxer, process start included.
void ffmpegNullDecode(benchmark::State& state, QString path) {
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int status = QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
        if (status != 0) state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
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

void report(const std::map<std::string, double>& medians, const char* what, const char* value, const char* baseline,
            double target) {
    if (!medians.count(value) || !medians.count(baseline) || medians.at(baseline) <= 0) return;
    const double ratio = medians.at(value) / medians.at(baseline);
    std::printf("%-58s %9.3f / %9.3f ms = ratio %.3f (target <= %.2f) %s\n", what, medians.at(value),
                medians.at(baseline), ratio, target, ratio <= target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Preparing %s (once)...\n", qPrintable(wavPath()));
    if (!writeWav(wavPath()) || decoded().isEmpty()) {
        std::fprintf(stderr, "could not write or decode %s\n", qPrintable(wavPath()));
        return 1;
    }
    // Every case and its baseline run as repetitions of a fixed number of iterations, interleaved
    // in random order, and are compared by their medians: a change of machine load then falls on
    // both alike. A repetition of the shortest case is still tens of milliseconds.
    constexpr int repetitions = 15;
    const auto add = [&](const char* name, void (*body)(benchmark::State&), int iterations, int reps) {
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(iterations)
            ->Repetitions(reps)
            ->ReportAggregatesOnly(true);
    };
    add("Pane/peaksAndSpectrogram", paneStart, 10, repetitions);
    add("Decode/loadRawBuffer", decodeBaseline, 1, 7);
    add("Peaks/T500", peakPass, 10, repetitions);
    add("Bare/maxAbs", bareMaxAbs, 3, repetitions);
    add("Spectrogram", spectrogram, 20, repetitions);
    add("Bare/fftw800PerChannel", bareFfts, 20, repetitions);
    // The decode, and the decode with the pane's peaks and spectrogram, against ffmpeg's null
    // decode of the same file, per codec (the WAV's decode alone is the case above).
    struct Codec {
        std::string decode, full, ffmpeg;
    };
    std::vector<Codec> codecs;
    const auto addCodec = [&](const std::string& extension, const QString& path, const std::string& decodeCase) {
        const std::string full = "Full/" + extension, theirs = "FfmpegNull/" + extension;
        if (decodeCase != "Decode/loadRawBuffer")
            benchmark::RegisterBenchmark(decodeCase.c_str(), decodeFile, path)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(full.c_str(), decodePeaksAndSpectrogram, path)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(theirs.c_str(), ffmpegNullDecode, path)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
        codecs.push_back({decodeCase, full, theirs});
    };
    addCodec("wav", wavPath(), "Decode/loadRawBuffer");
    const std::pair<const char*, QStringList> copies[] = {{"flac", {"-c:a", "flac"}}, {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}}};
    for (const auto& [extension, arguments] : copies) {
        const QString path = encodedCopy(extension, arguments);
        if (path.isEmpty()) {
            std::printf("ffmpeg could not make the %s copy: its decode cases are skipped\n", extension);
            continue;
        }
        addCodec(extension, path, std::string("Decode/") + extension);
    }
    const auto medians = vessa::bench::runInterleaved(argc, argv);
    double load[3] = {};
    // The machine is shared: the ratios hold under load, the absolute times do not.
    if (getloadavg(load, 3) == 3) std::printf("\nload average %.2f %.2f %.2f", load[0], load[1], load[2]);
    std::printf("\nmedians of %d repetitions, interleaved:\n", repetitions);
    report(medians, "peaks + spectrogram started together vs decoding", "Pane/peaksAndSpectrogram", "Decode/loadRawBuffer", 0.5);
    report(medians, "peak pass vs bare max-abs loop", "Peaks/T500", "Bare/maxAbs", 1.2);
    report(medians, "spectrogram vs 800 bare FFTs per channel", "Spectrogram", "Bare/fftw800PerChannel", 1.5);
    for (const Codec& c : codecs) {
        const std::string extension = c.ffmpeg.substr(c.ffmpeg.find('/') + 1);
        report(medians, ("preview decode vs ffmpeg null decode: " + extension).c_str(), c.decode.c_str(), c.ffmpeg.c_str(), 1.3);
        report(medians, ("decode + peaks + spectrogram vs ffmpeg null decode: " + extension).c_str(), c.full.c_str(),
               c.ffmpeg.c_str(), 1.3);
    }
    return 0;
}
