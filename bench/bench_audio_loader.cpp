// Audio loader and log-mel benchmarks, each against a baseline measured in the same run:
// heavy loads against the ffmpeg CLI doing the same conversion, the heavy load's peak memory
// against the size of its output, a log-mel window against its bare FFTs, and the fast metadata
// load against TagLib alone. Test files are generated once under build/bench/audio-data.
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/GlapAudioProcessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>

using namespace vessa;

namespace {

// The path comes from applicationDirPath, which needs a live QCoreApplication, so main constructs
// the app before its first call here. mkpath also succeeds when the directory already exists.
QString dataDir() {
    QString dir = QCoreApplication::applicationDirPath() + "/audio-data";
    QDir().mkpath(dir);
    return dir;
}

// Music-like test signal: two tones and a little noise, so that encoders do real work.
bool writeSignal(const QString& path, int format, int rate, double seconds) {
    // An existing file is accepted by name alone, so after changing the signal, rate or length the
    // old file must be deleted for the change to take effect.
    if (QFile::exists(path)) return true;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    // The signal goes to a .part name and is renamed only after sf_close, so an interrupted run
    // leaves nothing under the final name that the check above would accept. The container comes
    // from info.format, not from the extension.
    QString temp = path + ".part";
    SNDFILE* f = sf_open(temp.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!f) return false;
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> block(2 * 4096);
    const long long total = (long long)(seconds * rate);
    for (long long done = 0; done < total;) {
        // Counts here are in frames, and a stereo frame takes two floats of the block. Ten minutes
        // at 48000 Hz is 28,800,000 frames: 7031 full blocks and a last one of 1024.
        long long n = std::min<long long>(4096, total - done);
        for (long long i = 0; i < n; ++i) {
            // Time is taken from the absolute frame index, so the tones continue without a phase
            // jump where one block ends and the next begins.
            double t = double(done + i) / rate;
            block[2 * i] = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t)) + noise(rng);
            block[2 * i + 1] = float(0.3 * std::sin(2 * std::numbers::pi * 331 * t)) + noise(rng);
        }
        sf_writef_float(f, block.data(), n);
        done += n;
    }
    sf_close(f);
    return QFile::rename(temp, path);
}

// Wall time of a whole ffmpeg run, process start included. Output is mono 32-bit float at 16000
// Hz, the rate heavyLoad asks for, and goes to /dev/null so that disk writes don't count.
double ffmpegSeconds(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-threads", "1", "-i", path, "-ac", "1", "-ar", "16000",
                                 "-f", "f32le", "-y", "/dev/null"});
    return timer.nsecsElapsed() / 1e9;
}

// Keys are the registered names, such as HeavyLoad/wav, without the iteration or timing suffixes
// that the console shows. main looks them up by the same strings.
std::map<std::string, double> results;     // wall seconds per iteration, by name
std::map<std::string, double> cpuResults;  // CPU seconds per iteration, by name

// Lower is better: 2.4 against a baseline of 2.0 is ratio 1.2, which is ok for a target of 1.3.
// Both values must be in the same unit. An OVER is only printed and doesn't change the exit code.
void report(const std::string& what, double value, double baseline, double target) {
    double ratio = value / baseline;
    std::printf("%-44s %10.4f / %10.4f = ratio %.3f (target <= %.2f) %s\n", what.c_str(), value, baseline, ratio, target,
                ratio <= target ? "ok" : "OVER");
}

// Peak resident memory of this process in kB, or -1 if the line isn't found. stol skips the blanks
// after the six-character key and stops at the unit.
long vmHwmKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void heavyLoad(benchmark::State& state, QString path) {
    for (auto _ : state) {
        auto heavy = AudioLoader::loadHeavySamplesAndWaveform(path, 16000);
        if (!heavy) state.SkipWithError(heavy.error().description().c_str());
        benchmark::DoNotOptimize(heavy);
    }
}

void ffmpegBaseline(benchmark::State& state, QString path) {
    for (auto _ : state) {
        double seconds = ffmpegSeconds(path);
        // The measured seconds count only because this benchmark is registered with UseManualTime.
        state.SetIterationTime(seconds);
    }
}

// The fixed seed gives logMelWindow and fftBaseline identical samples, so their ratio compares
// work on the same input.
std::vector<float> melInput() {
    std::vector<float> x(160000);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    for (auto& v : x) v = d(rng);
    return x;
}

void logMelWindow(benchmark::State& state) {
    QString resources = qEnvironmentVariable("VESSA_RESOURCES", QCoreApplication::applicationDirPath() + "/../resources");
    // Built outside the loop, so reading the filter file isn't part of the measured time.
    GlapAudioProcessor processor(std::filesystem::path((resources + "/Models/glap_mel_filters.json").toStdString()));
    auto x = melInput();
    MelWindows windows{160000, {0}};
    for (auto _ : state) benchmark::DoNotOptimize(processor.melForWindows(x, windows));
}

void fftBaseline(benchmark::State& state) {
    auto x = melInput();
    float* in = fftwf_alloc_real(512);
    fftwf_complex* out = fftwf_alloc_complex(257);
    // FFTW_MEASURE overwrites both arrays while planning, so the plan must exist before in is
    // filled. A real transform of 512 points gives 512 / 2 + 1 = 257 bins.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(512, in, out, FFTW_MEASURE);
    std::vector<float> power(1001 * 257);
    for (auto _ : state) {
        for (int k = 0; k < 1001; ++k) {
            // Frames start 160 samples apart, and the start is capped at 159488 so that 512
            // samples always remain. Frame 996 starts at 159360; frames 997 to 1000 would run past
            // the end and reuse the last 512 samples.
            std::copy(x.begin() + std::min(k * 160, 160000 - 512), x.begin() + std::min(k * 160, 160000 - 512) + 512, in);
            fftwf_execute(plan);
            for (int f = 0; f < 257; ++f) power[std::size_t(k) * 257 + f] = out[f][0] * out[f][0] + out[f][1] * out[f][1];
        }
        benchmark::DoNotOptimize(power.data());
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

// Both metadata benchmarks call this before their timed loop, so creating the files on a first run
// doesn't count.
QStringList taggedFiles() {
    QString dir = dataDir() + "/tagged";
    QDir().mkpath(dir);
    QStringList files;
    for (int i = 0; i < 1000; ++i) {
        QString path = dir + QStringLiteral("/file%1.flac").arg(i);
        if (!QFile::exists(path)) {
            SF_INFO info{};
            info.samplerate = 44100;
            info.channels = 1;
            info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
            SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
            std::vector<float> samples(4410, 0.1f);
            // The tags are set before any samples are written, because in FLAC they are stored
            // ahead of the audio.
            sf_set_string(f, SF_STR_TITLE, ("Take " + std::to_string(i)).c_str());
            sf_set_string(f, SF_STR_ARTIST, "Bench");
            sf_set_string(f, SF_STR_DATE, "2024");
            sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
            sf_close(f);
        }
        files << path;
    }
    return files;
}

void fastMetadata(benchmark::State& state) {
    auto files = taggedFiles();
    for (auto _ : state)
        for (const QString& f : files) benchmark::DoNotOptimize(AudioLoader::loadFastMetadata(f));
}

void taglibBaseline(benchmark::State& state) {
    auto files = taggedFiles();
    for (auto _ : state)
        for (const QString& f : files) {
            TagLib::FileRef ref(QFile::encodeName(f).constData(), true, TagLib::AudioProperties::Average);
            // A null reference has no tag to read, so this check must come before the calls below.
            if (!ref.isNull() && ref.audioProperties()) {
                benchmark::DoNotOptimize(ref.audioProperties()->sampleRate());
                benchmark::DoNotOptimize(ref.tag()->title());
            }
        }
}

// Prints the usual console table through the base class and also keeps the times, which main needs
// for its ratios once the runs are over.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
            {
                // The adjusted time is per iteration in the run's display unit; dividing by the
                // unit multiplier gives seconds, so 250 ms becomes 250 / 1000 = 0.25. Aggregates
                // and failed runs are left out, and a repeated run overwrites the earlier value.
                results[run.run_name.function_name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                cpuResults[run.run_name.function_name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The memory measurement runs unless a filter leaves it out (it takes a while).
    bool measureMemory = true;
    // Read before benchmark::Initialize, which removes the flags it recognises from argv. No
    // registered name contains Memory, so that word as the filter runs the memory measurement
    // alone.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_filter=", 0) == 0) measureMemory = std::string(argv[i]).find("Memory") != std::string::npos;
    const QString dir = dataDir();
    const QString wav = dir + "/ten-minutes.wav", flac = dir + "/ten-minutes.flac", mp3 = dir + "/ten-minutes.mp3";
    const QString longMp3 = dir + "/two-hours.mp3";
    std::printf("Preparing test files in %s (once)...\n", qPrintable(dir));
    writeSignal(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 600);
    writeSignal(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 600);
    writeSignal(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 600);
    if (!QFile::exists(longMp3))
        QProcess::execute("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=7200",
                                     "-ac", "2", "-b:a", "64k", "-y", longMp3});

    for (auto [name, path] : {std::pair{"wav", wav}, std::pair{"flac", flac}, std::pair{"mp3", mp3}}) {
        benchmark::RegisterBenchmark((std::string("HeavyLoad/") + name).c_str(), heavyLoad, path)
            ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("FfmpegCli/") + name).c_str(), ffmpegBaseline, path)
            ->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
    }
    benchmark::RegisterBenchmark("LogMel/window", logMelWindow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Fftw/1001frames", fftBaseline)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FastMetadata/1000files", fastMetadata)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("TagLib/1000files", taglibBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Peak memory of the long heavy load, against the bytes of its output.
    if (measureMemory) {
    // Writing 5 resets the peak to the current resident size; otherwise the earlier benchmarks'
    // peak could hide the growth of this load. The temporary stream closes at the end of the
    // statement, so the reset happens before the next read.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = vmHwmKb();
    std::size_t outputBytes = 0;
    {
        auto heavy = AudioLoader::loadHeavySamplesAndWaveform(longMp3, 16000);
        // Only the samples count as output, not the waveform. It stays zero on failure, which also
        // keeps report from dividing by zero.
        if (heavy) outputBytes = heavy->samples.size() * sizeof(float);
        long after = vmHwmKb();
        std::printf("\n");
        // Both sides are in units of 1048576 bytes. Two hours of mono floats at 16000 Hz would be
        // about 439, which allows a growth of about 505.
        if (outputBytes) report("peak RSS growth, 2 h MP3 heavy load (MB)", (after - before) / 1024.0, outputBytes / 1048576.0, 1.15);
        else std::printf("two-hour MP3 heavy load failed\n");
    }
    }
    for (const char* name : {"wav", "flac", "mp3"}) {
        std::string a = std::string("HeavyLoad/") + name, b = std::string("FfmpegCli/") + name;
        // A filter or a failed run can leave either side out. The count checks come first because
        // operator[] would insert a zero for a missing name.
        if (results.count(a) && results.count(b)) report("heavy load 10 min 48 kHz stereo " + std::string(name) + " (s)", results[a], results[b], 1.3);
    }
    // In-process, single-threaded pairs compare CPU time, which other load on the machine does not
    // inflate; the heavy loads compare wall time, as the baseline is another process.
    if (cpuResults.count("LogMel/window") && cpuResults.count("Fftw/1001frames"))
        report("log-mel per window (CPU s)", cpuResults["LogMel/window"], cpuResults["Fftw/1001frames"], 3.0);
    if (cpuResults.count("FastMetadata/1000files") && cpuResults.count("TagLib/1000files"))
        report("fast metadata of 1000 files (CPU s)", cpuResults["FastMetadata/1000files"], cpuResults["TagLib/1000files"], 1.5);
    return 0;
}
