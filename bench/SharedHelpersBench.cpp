// Drag payload decoding, duration text and hex colours against the library call or libc routine
// each is built on. Prints each pair's ratio at the end (targets: 2×, 1.5×, 1.5×).
#include "Extensions/DragPayloads.h"
#include "Extensions/HexColor.h"
#include "Services/Helper/FormatDuration.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace vessa;

namespace {

constexpr int kIds = 100000;
constexpr int kValues = 1000000;

// The readers refuse more than 1 MiB, and 100,000 elements fit under that only with one-digit
// ids (10 bytes an element); the per-element work is the same for longer ones.
const QByteArray& idPayload() {
    // Built once and shared, so the decoder and the JSON parser read the same bytes. 100,000
    // elements of 10 bytes make about 1,000,000 bytes, below the limit of 1,048,576; two-digit ids
    // would go over it.
    static const QByteArray payload = [] {
        std::vector<std::int64_t> ids(kIds);
        std::mt19937_64 rng(7);
        for (auto& id : ids) id = std::int64_t(rng() % 10);
        return encodeAssetDropIDs(ids);
    }();
    return payload;
}

const std::vector<double>& durations() {
    static const std::vector<double> values = [] {
        std::vector<double> v(kValues);
        std::mt19937_64 rng(11);
        // Up to 20,000 seconds gives minute counts from one to three digits: 59 is 0:59 and 19,999
        // is 333:19.
        std::uniform_real_distribution<double> d(0, 20000);
        for (auto& x : v) x = d(rng);
        return v;
    }();
    return values;
}

// Both lists have the same length and order: entry i holds the same digits in each, so the two
// parsers do matching work.
struct HexInputs {
    std::vector<QString> texts;    // as tags store them: "#RRGGBB", some with alpha or spaces
    std::vector<std::string> bare; // the same digits for strtoull
};
const HexInputs& hexInputs() {
    static const HexInputs inputs = [] {
        HexInputs in;
        in.texts.reserve(kValues);
        in.bare.reserve(kValues);
        std::mt19937 rng(13);
        for (int i = 0; i < kValues; ++i) {
            char digits[16];
            const bool alpha = i % 5 == 0;
            // The mask keeps 24 bits, as %06X sets only a minimum width and a larger value would
            // print more than six digits. With alpha all 32 bits are used, giving eight digits.
            std::snprintf(digits, sizeof digits, alpha ? "%08X" : "%06X", alpha ? unsigned(rng()) : unsigned(rng() & 0xFFFFFF));
            in.bare.emplace_back(digits);
            // Every fifth entry has alpha and every seventh a leading space, so entry 35 has both
            // and entry 1 neither.
            in.texts.push_back((i % 7 == 0 ? QStringLiteral(" #") : QStringLiteral("#")) + QString::fromLatin1(digits));
        }
        return in;
    }();
    return inputs;
}

void DecodeAssetIds(benchmark::State& state) {
    const QByteArray& payload = idPayload();
    for (auto _ : state) {
        auto ids = decodeAssetDropIDs(payload);
        benchmark::DoNotOptimize(ids.data());
        // A refused payload would be fast and look like a win, so the count is checked on each
        // pass. The ids repeat, being only 0 to 9, so the decoder has to keep duplicates to reach
        // 100,000.
        if (ids.size() != std::size_t(kIds)) state.SkipWithError("wrong count");
    }
}
void DecodeAssetIdsBaseline(benchmark::State& state) {
    const QByteArray& payload = idPayload();
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(payload.begin(), payload.end());
        benchmark::DoNotOptimize(parsed.size());
    }
}

// One iteration formats all 1,000,000 values, so a reported time of 50 ms means 50 ns a value.
void FormatDurations(benchmark::State& state) {
    const auto& values = durations();
    for (auto _ : state)
        for (double v : values) {
            QString text = formatDuration(v);
            benchmark::DoNotOptimize(text.constData());
        }
}
void FormatDurationsBuffer(benchmark::State& state) {
    const auto& values = durations();
    char buffer[kFormatDurationBufferSize];
    for (auto _ : state)
        for (double v : values) {
            benchmark::DoNotOptimize(formatDurationTo(v, buffer));
            // Makes the compiler treat the buffer's contents as read, so it cannot drop the
            // writes. The snprintf baseline does the same to stay comparable.
            benchmark::ClobberMemory();
        }
}
void FormatDurationsBaseline(benchmark::State& state) {
    const auto& values = durations();
    char buffer[32];
    for (auto _ : state)
        for (double v : values) {
            // The cast drops the fraction: 75.9 becomes 75 and prints as 1:15. There is no hours
            // part, so 3725 prints as 62:05.
            const long long n = (long long)v;
            benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%lld:%02lld", n / 60, n % 60));
            benchmark::ClobberMemory();
        }
}

void ParseHexColors(benchmark::State& state) {
    const auto& in = hexInputs();
    for (auto _ : state)
        for (const QString& text : in.texts) {
            Rgba c = parseHexColor(text);
            benchmark::DoNotOptimize(c);
        }
}
void ParseHexColorsBaseline(benchmark::State& state) {
    const auto& in = hexInputs();
    // strtoull stops at the first character that is not a digit, so it is given the text without
    // the '#', which would otherwise end the parse at once with 0.
    for (auto _ : state)
        for (const std::string& text : in.bare) benchmark::DoNotOptimize(std::strtoull(text.c_str(), nullptr, 16));
}

// Keeps each run's time per iteration, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The key is the full benchmark name, which equals the function name only while the
    // registrations add no arguments or repetitions. Adding Repetitions there would put a suffix
    // on it and the lookups in main would find nothing.
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
};

} // namespace

// The two sides of a ratio need the same unit, because the reporter stores times already converted
// to it.
BENCHMARK(DecodeAssetIds)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAssetIdsBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(FormatDurations)->Unit(benchmark::kMillisecond);
BENCHMARK(FormatDurationsBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(FormatDurationsBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseHexColors)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseHexColorsBaseline)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when either side is absent, as happens when a command-line filter leaves one
    // out. Otherwise it divides ours by base: 30 ms against 20 ms prints 1.50x and still meets a
    // target of 1.5.
    auto ratio = [&](const char* what, const char* ours, const char* base, double target) {
        const auto a = reporter.seconds.find(ours);
        const auto b = reporter.seconds.find(base);
        if (a == reporter.seconds.end() || b == reporter.seconds.end() || b->second <= 0) return;
        const double r = a->second / b->second;
        std::printf("%s %-58s %6.2fx (target <= %.1fx)\n", r <= target ? "✅" : "❌", what, r, target);
    };
    std::printf("\n");
    ratio("asset-id array decode / nlohmann::json::parse", "DecodeAssetIds", "DecodeAssetIdsBaseline", 2.0);
    ratio("formatDuration (QString) / snprintf", "FormatDurations", "FormatDurationsBaseline", 1.5);
    // Both forms of the duration text are held against the same snprintf run, so the gap between
    // these two lines is the cost of producing a QString.
    ratio("formatDurationTo (buffer) / snprintf", "FormatDurationsBuffer", "FormatDurationsBaseline", 1.5);
    ratio("parseHexColor / strtoull(..., 16)", "ParseHexColors", "ParseHexColorsBaseline", 1.5);
    benchmark::Shutdown();
    return 0;
}
