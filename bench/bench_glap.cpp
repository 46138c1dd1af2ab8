// bench_glap: the sound model's hot paths on full-size stand-in weights, each beside the BLAS call
// that bounds it, measured in the same run and threads:
//   (a) audio tower, 16 windows of T = 1001  vs  sgemm M 4000, K 768, N 3072; also with two
//       busy-loop threads running beside it (a machine that is doing something else)
//   (b) text query, 3 prompts × 18 tokens    vs  sgemm M 54, K 1024, N 8192 (and padded to 514),
//       and vs the sgemm peak (the audio case's product), alternating with it in one loop;
//       the first query after launch: loading the tower from a weight file in the page cache
//       and embedding the three prompts
//   (c) clustering n = 720 and 7200          vs  ssyrk of the same vectors, alternating
// The stand-ins are written under build/bench/ on first use. The bench runs with the program's
// own thread settings (App/ThreadPolicy), so it measures what a user gets.
#include "App/ThreadPolicy.h"
#include "Services/Glap/GlapAudioModel.h"
#include "Services/Glap/GlapTextModel.h"
#include "Services/Preprocess/SemanticClusterer.h"
#include "tools/GlapTestWeights.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace vessa;
using namespace vessa::glap;

namespace {

constexpr double kAudioGflopPerWindow = 44.8;
std::map<std::string, double> seconds; // mean time per iteration of each measure

std::filesystem::path standIn(StandInTower tower) {
    const auto dir = std::filesystem::path(BENCH_DIR);
    const auto file = dir / (tower == StandInTower::audio ? "glap_audio_full.safetensors" : "glap_text_full.safetensors");
    if (!std::filesystem::exists(file)) {
        StandInOptions options;
        options.tower = tower;
        if (auto written = writeStandInWeights(options, file); !written) {
            std::fprintf(stderr, "❌ %s\n", written.error().description().c_str());
            std::exit(1);
        }
    }
    return file;
}

std::vector<float> randomVector(std::size_t n, std::uint32_t seed, float mean = 0.0f, float sigma = 1.0f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(mean, sigma);
    std::vector<float> v(n);
    for (float& x : v) x = normal(rng);
    return v;
}

void record(benchmark::State& state, const std::string& name, std::chrono::steady_clock::duration total) {
    seconds[name] = std::chrono::duration<double>(total).count() / double(state.iterations());
}

template <typename F>
void timed(benchmark::State& state, const std::string& name, F&& body) {
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::steady_clock::now() - start;
    }
    record(state, name, total);
}

void sgemmBaseline(benchmark::State& state, const std::string& name, int m, int k, int n) {
    const auto a = randomVector(std::size_t(m) * k, 1), b = randomVector(std::size_t(n) * k, 2);
    std::vector<float> c(std::size_t(m) * n);
    timed(state, name, [&] {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), n);
        benchmark::DoNotOptimize(c.data());
    });
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * m * k * n * double(state.iterations()) / 1e9,
                                                   benchmark::Counter::kIsRate);
}

void BM_AudioBaselineSgemm(benchmark::State& state) { sgemmBaseline(state, "audio_sgemm", 4000, 768, 3072); }

// Two threads that spin for as long as they live: the load of another busy program.
class BusyLoops {
public:
    BusyLoops() {
        for (auto& t : threads_)
            t = std::thread([this] {
                std::uint64_t n = 0;
                while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++n);
            });
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread threads_[2];
};

void audioTower(benchmark::State& state, const std::string& name, bool busy) {
    static auto model = GlapAudioModel::load(standIn(StandInTower::audio));
    if (!model) {
        state.SkipWithError(model.error().description().c_str());
        return;
    }
    const auto features = randomVector(16 * 64 * 1001, 3, -40.0f, 12.0f);
    std::vector<float> out(16 * 1024);
    std::unique_ptr<BusyLoops> loops;
    if (busy) loops = std::make_unique<BusyLoops>();
    timed(state, name, [&] { (void)(*model)->forward(features.data(), 16, 64, 1001, out.data()); });
    state.counters["windows/s"] = benchmark::Counter(16.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["GFLOP/s"] = benchmark::Counter(16.0 * kAudioGflopPerWindow * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_AudioTower16(benchmark::State& state) { audioTower(state, "audio", false); }
void BM_AudioTower16BesideTwoBusyLoops(benchmark::State& state) { audioTower(state, "audio_busy", true); }

void BM_TextBaselineSgemm(benchmark::State& state) { sgemmBaseline(state, "text_sgemm", 54, 1024, 8192); }

void textQuery(benchmark::State& state, std::size_t seq, const std::string& name) {
    static auto model = GlapTextModel::load(standIn(StandInTower::text));
    if (!model) {
        state.SkipWithError(model.error().description().c_str());
        return;
    }
    // Three prompts of 18 real tokens each (language, 16 pieces, end), as a trimmed or padded batch.
    std::vector<std::int32_t> ids(3 * seq, 0);
    std::vector<std::uint8_t> mask(3 * seq, 1);
    for (std::size_t p = 0; p < 3; ++p) {
        ids[p * seq] = 256047;
        for (std::size_t i = 1; i < 17; ++i) ids[p * seq + i] = std::int32_t(1000 + 37 * i + p);
        ids[p * seq + 17] = 3;
        std::fill_n(mask.begin() + std::ptrdiff_t(p * seq), 18, 0);
    }
    std::vector<float> out(3 * 1024);
    timed(state, name, [&] { (void)(*model)->forward(ids.data(), mask.data(), 3, seq, out.data()); });
    const double rows = 3.0 * double(seq);
    const double flopPerRow = 24 * 2.0 * (4.0 * 1024 * 1024 + 2.0 * 1024 * 8192);
    state.counters["ms/query"] = 1e3 * seconds[name];
    state.counters["GFLOP/s"] = benchmark::Counter(rows * flopPerRow * double(state.iterations()) / 1e9,
                                                   benchmark::Counter::kIsRate);
}

void BM_TextQueryTrimmed(benchmark::State& state) { textQuery(state, 18, "text"); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The same trimmed query and the sgemm peak's product, alternating within every iteration (which
// goes first flips each time), so that a change of machine load falls on both alike; each is the
// median of its samples. The cases above measure the two a few seconds apart, which on a busy
// machine moves their ratio by more than the query's own changes.
void BM_TextQueryBesideThePeakSgemm(benchmark::State& state) {
    static auto model = GlapTextModel::load(standIn(StandInTower::text));
    if (!model) {
        state.SkipWithError(model.error().description().c_str());
        return;
    }
    std::vector<std::int32_t> ids(3 * 18, 0);
    const std::vector<std::uint8_t> mask(3 * 18, 0);
    for (std::size_t p = 0; p < 3; ++p) {
        ids[p * 18] = 256047;
        for (std::size_t i = 1; i < 17; ++i) ids[p * 18 + i] = std::int32_t(1000 + 37 * i + p);
        ids[p * 18 + 17] = 3;
    }
    std::vector<float> out(3 * 1024);
    const int m = 4000, k = 768, n = 3072;
    const auto a = randomVector(std::size_t(m) * k, 1), b = randomVector(std::size_t(n) * k, 2);
    std::vector<float> c(std::size_t(m) * n);
    std::vector<double> queryTimes, sgemmTimes;
    const auto query = [&] {
        const auto start = std::chrono::steady_clock::now();
        (void)(*model)->forward(ids.data(), mask.data(), 3, 18, out.data());
        queryTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    const auto sgemm = [&] {
        const auto start = std::chrono::steady_clock::now();
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), n);
        benchmark::DoNotOptimize(c.data());
        sgemmTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    query(); // warm: the weights' pages and the threads
    queryTimes.clear();
    bool queryFirst = false;
    for (auto _ : state) {
        if (queryFirst) query(), sgemm();
        else sgemm(), query();
        queryFirst = !queryFirst;
    }
    seconds["text_alternating"] = median(queryTimes);
    seconds["sgemm_alternating"] = median(sgemmTimes);
    state.counters["query_ms"] = 1e3 * seconds["text_alternating"];
    state.counters["sgemm_ms"] = 1e3 * seconds["sgemm_alternating"];
}

// kB of a /proc/self/status line ("RssAnon:", "VmHWM:").
double statusKb(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atof(line + std::strlen(key));
    std::fclose(f);
    return kb;
}

double anonymousGrowthMb = 0, textFileMb = 0;

// The first query after launch: a tower built and loaded from a weight file that is in the page
// cache (read once beforehand, as after an earlier run), then the three prompts. Each iteration
// starts from nothing, as a new process does.
void BM_TextFirstQueryAfterLaunch(benchmark::State& state) {
    const auto file = standIn(StandInTower::text);
    {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        std::vector<char> buffer(1 << 20);
        while (f && std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {}
        if (f) std::fclose(f);
    }
    textFileMb = double(std::filesystem::file_size(file)) / 1e6;
    std::vector<std::int32_t> ids(3 * 18, 0);
    std::vector<std::uint8_t> mask(3 * 18, 0);
    for (std::size_t p = 0; p < 3; ++p) {
        ids[p * 18] = 256047;
        for (std::size_t i = 1; i < 17; ++i) ids[p * 18 + i] = std::int32_t(1000 + 37 * i + p);
        ids[p * 18 + 17] = 3;
    }
    std::vector<float> out(3 * 1024);
    std::chrono::steady_clock::duration total{}, loading{};
    for (auto _ : state) {
        const double anonBefore = statusKb("RssAnon:");
        const auto start = std::chrono::steady_clock::now();
        auto model = GlapTextModel::load(file);
        if (!model) {
            state.SkipWithError(model.error().description().c_str());
            return;
        }
        loading += std::chrono::steady_clock::now() - start;
        (void)(*model)->forward(ids.data(), mask.data(), 3, 18, out.data());
        total += std::chrono::steady_clock::now() - start;
        anonymousGrowthMb = std::max(anonymousGrowthMb, (statusKb("RssAnon:") - anonBefore) / 1e3);
    }
    record(state, "text_first", total);
    record(state, "text_load", loading);
    state.counters["anon_MB"] = anonymousGrowthMb;
}
void BM_TextQueryPadded514(benchmark::State& state) { textQuery(state, 514, "text_padded"); }

std::vector<float> distinctUnitVectors(std::size_t n) {
    auto v = randomVector(n * 1024, 7);
    for (std::size_t i = 0; i < n; ++i) {
        double norm = 0;
        for (std::size_t d = 0; d < 1024; ++d) norm += double(v[i * 1024 + d]) * v[i * 1024 + d];
        for (std::size_t d = 0; d < 1024; ++d) v[i * 1024 + d] = float(v[i * 1024 + d] / std::sqrt(norm));
    }
    return v;
}

// Clustering and its baseline, ssyrk of the same vectors alone, alternate within every iteration
// (which goes first flips each time), so a change of machine load falls on both alike; each is
// the median of its samples.
void BM_Clustering(benchmark::State& state) {
    const auto n = std::size_t(state.range(0));
    Embeddings e(n, 1024);
    e.values = distinctUnitVectors(n);
    std::vector<double> starts(n);
    for (std::size_t i = 0; i < n; ++i) starts[i] = 5.0 * double(i);
    std::vector<float> s(n * n);
    std::vector<double> clusterTimes, ssyrkTimes;
    const auto ssyrk = [&] {
        const auto start = std::chrono::steady_clock::now();
        cblas_ssyrk(CblasRowMajor, CblasLower, CblasNoTrans, int(n), 1024, 1.0f, e.values.data(), 1024, 0.0f, s.data(),
                    int(n));
        benchmark::DoNotOptimize(s.data());
        ssyrkTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    const auto clustering = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto clusters = SemanticClusterer::qualityThresholdClustering(e, starts, 5.0 * double(n) + 5, 10.0);
        benchmark::DoNotOptimize(clusters);
        clusterTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    bool clusteringFirst = false;
    for (auto _ : state) {
        if (clusteringFirst) clustering(), ssyrk();
        else ssyrk(), clustering();
        clusteringFirst = !clusteringFirst;
    }
    seconds["cluster_" + std::to_string(n)] = median(clusterTimes);
    seconds["ssyrk_" + std::to_string(n)] = median(ssyrkTimes);
    state.counters["cluster_ms"] = 1e3 * seconds["cluster_" + std::to_string(n)];
    state.counters["ssyrk_ms"] = 1e3 * seconds["ssyrk_" + std::to_string(n)];
}

} // namespace

BENCHMARK(BM_AudioBaselineSgemm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AudioTower16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_AudioTower16BesideTwoBusyLoops)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_TextBaselineSgemm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextQueryTrimmed)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TextQueryBesideThePeakSgemm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);
BENCHMARK(BM_TextQueryPadded514)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_TextFirstQueryAfterLaunch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Clustering)->Arg(720)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Clustering)->Arg(7200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

int main(int argc, char** argv) {
    vessa::settleThreadPolicy(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto gflops = [](double flop, const std::string& name) { return flop / seconds[name] / 1e9; };
    std::printf("\n");
    if (seconds.count("audio") && seconds.count("audio_sgemm")) {
        const double tower = gflops(16 * kAudioGflopPerWindow * 1e9, "audio");
        const double blas = gflops(2.0 * 4000 * 768 * 3072, "audio_sgemm");
        std::printf("(a) audio tower: %.1f windows/s, %.1f GFLOP/s; sgemm %.1f GFLOP/s; ratio %.2f (target >= 0.5)\n",
                    16 / seconds["audio"], tower, blas, tower / blas);
        if (seconds.count("audio_busy")) {
            const double busy = gflops(16 * kAudioGflopPerWindow * 1e9, "audio_busy");
            std::printf("    beside 2 busy loops: %.1f windows/s, %.1f GFLOP/s; ratio to the quiet sgemm %.2f (target >= 0.6)\n",
                        16 / seconds["audio_busy"], busy, busy / blas);
        }
    }
    if (seconds.count("text") && seconds.count("text_sgemm")) {
        const double flop = 3.0 * 18 * 24 * 2.0 * (4.0 * 1024 * 1024 + 2.0 * 1024 * 8192);
        const double text = gflops(flop, "text");
        const double blas = gflops(2.0 * 54 * 1024 * 8192, "text_sgemm");
        std::printf("(b) text query: %.1f ms/query, %.1f GFLOP/s; sgemm %.1f GFLOP/s; ratio %.2f (target >= 0.5)\n",
                    1e3 * seconds["text"], text, blas, text / blas);
        // The floor at the rate of the same-shaped sgemm, and at the machine's sgemm peak (the
        // audio case's large product), which is the stricter of the two.
        const double floor = flop / (blas * 1e9);
        std::printf("    compute floor at the same-shaped sgemm's rate %.1f ms; query %.2f x that floor (target <= 2)\n",
                    1e3 * floor, seconds["text"] / floor);
        if (seconds.count("audio_sgemm")) {
            const double peak = gflops(2.0 * 4000 * 768 * 3072, "audio_sgemm");
            const double peakFloor = flop / (peak * 1e9);
            std::printf("    compute floor at the sgemm peak %.1f ms; query %.2f x that floor (target <= 2)\n",
                        1e3 * peakFloor, seconds["text"] / peakFloor);
        }
        if (seconds.count("text_padded"))
            std::printf("    padded to 514: %.1f ms/query (%.1f x the trimmed query)\n", 1e3 * seconds["text_padded"],
                        seconds["text_padded"] / seconds["text"]);
    }
    if (seconds.count("text_alternating") && seconds.count("sgemm_alternating")) {
        const double peak = 2.0 * 4000 * 768 * 3072 / seconds["sgemm_alternating"];
        const double peakFloor = 3.0 * 18 * 24 * 2.0 * (4.0 * 1024 * 1024 + 2.0 * 1024 * 8192) / peak;
        std::printf("    alternating with the sgemm peak (medians): query %.1f ms, sgemm %.1f GFLOP/s, floor %.1f ms; "
                    "query %.2f x that floor (target <= 2)\n",
                    1e3 * seconds["text_alternating"], peak / 1e9, 1e3 * peakFloor,
                    seconds["text_alternating"] / peakFloor);
    }
    if (seconds.count("text_first"))
        std::printf("    first query after launch (load from the page cache + 3 prompts): %.0f ms (target <= 1500), "
                    "of which loading %.0f ms; anonymous memory of the loaded tower %.0f MB for a %.0f MB file\n",
                    1e3 * seconds["text_first"], 1e3 * seconds["text_load"], anonymousGrowthMb, textFileMb);
    for (const int n : {720, 7200}) {
        const std::string c = "cluster_" + std::to_string(n), s = "ssyrk_" + std::to_string(n);
        if (seconds.count(c) && seconds.count(s))
            std::printf("(c) clustering n = %d: %.2f ms; ssyrk %.2f ms (medians); ratio %.2f (target <= 2)\n", n, 1e3 * seconds[c],
                        1e3 * seconds[s], seconds[c] / seconds[s]);
    }
    benchmark::Shutdown();
    return 0;
}
