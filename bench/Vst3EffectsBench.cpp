// The app's VST 3 paths on /usr/lib/vst3 (zam-plugins), each against its floor in the same run:
//   scan() with a complete, current cache    vs directorySignature() alone       (target <= 1.3),
//     also alternating with it in one loop, as medians
//   a cold scan() through Lumbra             vs the in-process vst3_scan          (target <= 1.5)
//   VST3RenderEngine::render, warm, 10 s     vs vst3_renderer_process held directly (target <= 1.1)
#include "Extensions/Settings.h"
#include "Features/VST3/Host/VST3Host.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/VST3/VST3RenderEngine.h"
#include "Features/VST3/VST3ScanCache.h"
#include "Features/VST3/VST3Signature.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

using namespace vessa;

namespace {

// Four of the scan benchmarks and both render benchmarks draw on one Setup, built on first use, so
// their managers share a cache file and EngineRender finds the instance that its own warm-up left
// in the engine. RatioReporter stores seconds per iteration under each benchmark's function name
// while they run. After the last one, main divides the pairs and prints them; the paired scan
// bypasses the reporter and leaves its medians in a global. Asynchronous scans are driven by a
// nested event loop in wait, so a QCoreApplication has to exist before the benchmarks start.
const QString kFolder = QStringLiteral("/usr/lib/vst3");
constexpr double kRate = 48000;
constexpr std::size_t kFrames = 10 * 48000;

// Members are built in declaration order: dir must come before settings, whose path is taken from
// it. Destruction runs the other way, so the directory goes last.
struct Setup {
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.json")};
    VST3RenderEngine engine;

    // Every manager made from these options uses the same cache file, so a cache written in one
    // benchmark is still there for the next unless it is removed. The settings and engine pointers
    // refer to the static Setup.
    VST3Manager::Options options() {
        VST3Manager::Options o;
        o.scannerPath = QStringLiteral(LUMBRA_EXE);
        o.folders = {kFolder};
        o.cachePath = dir.filePath("vst3-scan-cache.json");
        o.settings = &settings;
        o.engine = &engine;
        return o;
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void wait(const QFuture<void>& future) {
    // A future that has already finished costs no loop and no watcher, which keeps the helper's
    // share of a short timed scan small.
    if (future.isFinished()) return;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    // The second check covers a future that finished while the watcher was being attached. If it
    // finishes after the check, the watcher's signal arrives through the loop and ends exec.
    if (!future.isFinished()) loop.exec();
}

void Signature(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(directorySignature({kFolder}));
}

void CachedScan(benchmark::State& state) {
    VST3Manager manager(setup().options());
    // This scan stays outside the timed loop, so that the iterations find a current cache.
    wait(manager.scan());  // writes the cache
    for (auto _ : state) wait(manager.scan());
    if (manager.effects().isEmpty()) state.SkipWithError("no effects");
}

// The same two, alternating in one loop, as medians: on a loaded machine a load swing between
// two separate benchmarks moves their ratio more than the work it measures.
struct PairedMedians {
    // Seconds. Both stay 0 when CachedScanPaired did not run, and main tests for that before
    // dividing.
    double scan = 0, signature = 0;
};
// The library may call the benchmark several times with growing iteration counts until MinTime is
// met. Each call overwrites this, so the last call's medians are the ones printed.
PairedMedians paired;

void CachedScanPaired(benchmark::State& state) {
    VST3Manager manager(setup().options());
    wait(manager.scan());
    std::vector<double> scans, signatures;
    const auto timed = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        // Each iteration times the two back to back, so a change in machine load falls on both
        // lists alike.
        signatures.push_back(timed([] { benchmark::DoNotOptimize(directorySignature({kFolder})); }));
        scans.push_back(timed([&] { wait(manager.scan()); }));
    }
    // Partially sorts the list in place and takes the element at size / 2: with 5 samples the
    // third smallest, with 4 also the third. It needs at least one sample, which the timed loop
    // above provides.
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    paired = {median(scans), median(signatures)};
}

void InProcessScan(benchmark::State& state) {
    // Holds the UTF-8 bytes that paths points into, so it must outlive the calls.
    const QByteArray folder = kFolder.toUtf8();
    const char* paths[] = {folder.constData()};
    for (auto _ : state) benchmark::DoNotOptimize(vst3_scan(paths, 1, nullptr, nullptr));
}

void ColdLumbraScan(benchmark::State& state) {
    VST3Manager manager(setup().options());
    for (auto _ : state) {
        // Without this the second iteration would find the cache written by the first. The removal
        // is inside the timed loop and counts towards the result.
        QFile::remove(manager.options().cachePath);
        wait(manager.scan());
    }
    // The count belongs to the set of plug-ins in the folder: one more or one fewer there marks
    // the run as failed, and printRatio then reports the pair as not measured.
    if (manager.effects().size() != 17) state.SkipWithError("Lumbra did not list the 17 effects");
}

const PcmBuffer& noise() {
    static const PcmBuffer buffer = [] {
        // The fixed seed gives the same samples in every run, so times from different runs
        // compare.
        std::mt19937 random(48000);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        std::vector<std::vector<float>> planes(2, std::vector<float>(kFrames));
        for (auto& plane : planes)
            for (float& v : plane) v = sample(random);
        return PcmBuffer(std::move(planes), kRate);
    }();
    return buffer;
}

std::optional<VST3Effect> compressor() {
    // The folder is scanned once, on the first call, and the result is kept even when nothing was
    // found. Both callers test for the empty case.
    static const auto effect = [] {
        std::optional<VST3Effect> found;
        for (const VST3Effect& e : VST3Manager::scanEffects({kFolder}, setup().engine))
            if (e.name == "ZamCompX2") found = e;
        return found;
    }();
    return effect;
}

void DirectRenderer(benchmark::State& state) {
    const auto effect = compressor();
    char error[256] = {};
    // The temporary UTF-8 strings live until the end of this full expression, so the pointers are
    // valid only during the create call.
    vst3_renderer* renderer = effect ? vst3_renderer_create(effect->bundlePath.toUtf8().constData(),
                                                            effect->classID.toUtf8().constData(), 2, error, sizeof error, kRate)
                                     : nullptr;
    if (!renderer) {
        state.SkipWithError("cannot instantiate ZamCompX2");
        return;
    }
    const float* inputs[2] = {noise().channel(0).data(), noise().channel(1).data()};
    // Room for the 480,000 input frames plus the tail the renderer reports; a tail of 4,800 frames
    // would make it 484,800.
    const std::size_t capacity = kFrames + std::size_t(vst3_renderer_tail_frames(renderer));
    for (auto _ : state) {
        // The same fresh output the engine hands back each time.
        std::vector<std::vector<float>> out(2, std::vector<float>(capacity));
        float* outputs[2] = {out[0].data(), out[1].data()};
        int produced = 0;
        if (vst3_renderer_process(renderer, inputs, 2, int(kFrames), outputs, 2, true, &produced) != 0) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(out[0][0]);
    }
    // Also reached after a failed render, since that path breaks out of the loop instead of
    // returning.
    vst3_renderer_dispose(renderer);
}

void EngineRender(benchmark::State& state) {
    const auto effect = compressor();
    // This untimed render also builds the noise, so neither that nor creating the instance is
    // charged to the first iteration.
    if (!effect || !setup().engine.render(noise(), *effect, true)) {  // warm: the instance exists
        state.SkipWithError("cannot render ZamCompX2");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(setup().engine.render(noise(), *effect, true));
}

// First: the host library never unloads a module, so only its first scan in this process is cold.
BENCHMARK(InProcessScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ColdLumbraScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Signature)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(CachedScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(CachedScanPaired)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DirectRenderer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(EngineRender)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's time per iteration, so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The function name carries no suffix for iterations or minimum time, so printRatio can
        // look up the plain name. Adjusted times come in the benchmark's own unit, milliseconds
        // for all of them here, hence the division: 250 becomes 0.25 s.
        for (const Run& run : runs)
            if (!run.error_occurred) seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1000.0;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

void printRatio(const RatioReporter& reporter, const char* what, const std::string& ours, const std::string& floor,
                double target) {
    const auto a = reporter.seconds.find(ours), b = reporter.seconds.find(floor);
    // A benchmark that was filtered out or ended in an error has no entry, and a zero floor cannot
    // be divided by.
    if (a == reporter.seconds.end() || b == reporter.seconds.end() || b->second <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    // 0.0013 s against 0.0010 s prints 1.300 ms vs 1.000 ms, ratio 1.300x. The target is only
    // printed; missing it does not change the exit code.
    std::printf("%s: %.3f ms vs %.3f ms, ratio %.3fx (target <= %.1f)\n", what, a->second * 1000, b->second * 1000,
                a->second / b->second, target);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::filesystem::exists("/usr/lib/vst3/ZamCompX2.vst3")) {
        std::fprintf(stderr, "zam-plugins is not installed in /usr/lib/vst3: nothing to measure\n");
        // Missing plug-ins count as nothing to do, not as a failure, so the exit code is 0.
        return 0;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "scan() with a current cache / directorySignature()", "CachedScan", "Signature", 1.3);
    if (paired.signature > 0)
        std::printf("  the same, alternating, medians: %.3f ms vs %.3f ms, ratio %.3fx (target <= 1.3)\n", paired.scan * 1000,
                    paired.signature * 1000, paired.scan / paired.signature);
    printRatio(reporter, "cold scan() through Lumbra / in-process vst3_scan", "ColdLumbraScan", "InProcessScan", 1.5);
    printRatio(reporter, "VST3RenderEngine::render / vst3_renderer_process", "EngineRender", "DirectRenderer", 1.1);
    benchmark::Shutdown();
    return 0;
}
