// formattedForFTS over 100k generated file names in several scripts, against the floor it
// stands on: one bare ICU word-break pass over the same names with one reused iterator.
// Prints the ratio; the target is at most 3x.
#include "Extensions/StringTokenText.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <unicode/ubrk.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

// Built once from a fixed seed, so both benchmarks walk the same 100,000 names.
const QStringList& names() {
    static const QStringList list = [] {
        const QStringList words = {"Door", "Slam", "Kick", "Snare", "Whoosh", "Ambience", "Rain", "Impact",
                                   "Éclat", "Café", "Удар", "Шаги", "爆炸", "脚步声", "雨", "ドア", "צה\"ל",
                                   "Glass", "Metal", "Footsteps", "Wind", "Boom", "Hit", "Riser"};
        // The space is listed twice and is thus drawn for two of six separators on average.
        const QStringList separators = {" ", " ", "_", "-", " - ", "."};
        const QStringList numbers = {"01", "02", "7", "120", "٣", "2024", "10"};
        const QStringList extensions = {".wav", ".flac", ".aif", ".mp3"};
        std::mt19937 random(20261215);
        auto pick = [&](const QStringList& from) { return from[int(random() % from.size())]; };
        QStringList result;
        result.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            QString name = pick(words);
            const int parts = 1 + int(random() % 4);
            // Adds one to four parts, each a separator followed by a word in about two cases of
            // three and by a number otherwise. With the optional number at the end, a name can
            // come out as "Door_Kick - Rain 02.wav".
            for (int p = 0; p < parts; ++p) name += pick(separators) + (random() % 3 ? pick(words) : pick(numbers));
            if (random() % 2) name += pick(separators) + pick(numbers);
            result << name + pick(extensions);
        }
        return result;
    }();
    return list;
}

void TokenText(benchmark::State& state) {
    const QStringList& list = names();
    for (auto _ : state) {
        qsizetype total = 0;
        // The sizes are summed and handed to DoNotOptimize so that the compiler cannot drop the
        // calls.
        for (const QString& name : list) total += vessa::formattedForFTS(name, true).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

void BareWordBreak(benchmark::State& state) {
    const QStringList& list = names();
    UErrorCode status = U_ZERO_ERROR;
    // Opened without text and outside the timed loop: creating an iterator is costly, and the
    // floor is meant to hold only the pass over the names.
    UBreakIterator* words = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
    for (auto _ : state) {
        int64_t kept = 0;
        for (const QString& name : list) {
            // ICU refers to the characters without copying them, so the string must outlive the
            // pass; the static list ensures that. Lengths are in UTF-16 units.
            ubrk_setText(words, reinterpret_cast<const UChar*>(name.utf16()), int32_t(name.size()), &status);
            // From here each step ends one segment. A status below UBRK_WORD_NONE_LIMIT marks
            // spaces and punctuation, so "Door - Kick" has five segments, of which two are kept.
            ubrk_first(words);
            while (ubrk_next(words) != UBRK_DONE) kept += ubrk_getRuleStatus(words) >= UBRK_WORD_NONE_LIMIT;
        }
        benchmark::DoNotOptimize(kept);
    }
    ubrk_close(words);
    state.SetItemsProcessed(state.iterations() * list.size());
}

BENCHMARK(BareWordBreak)->Unit(benchmark::kMillisecond);
BENCHMARK(TokenText)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            // Mean, deviation and other aggregates are passed over. Plain runs are stored as well,
            // and the median, reported after them, overwrites their value.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Generates the names before anything is timed; otherwise the benchmark that runs first would
    // pay for them.
    names();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double base = reporter.seconds["BareWordBreak"];
    const double ours = reporter.seconds["TokenText"];
    // A benchmark filtered out on the command line reads as 0 from the map, and the ratio is left
    // out.
    if (base > 0 && ours > 0)
        std::printf("formattedForFTS / bare word break: %.2fx (target <= 3x)\n", ours / base);
    benchmark::Shutdown();
    return 0;
}
