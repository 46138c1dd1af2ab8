// Tag-picking rows over 10,000 tags for a query that matches none, so the whole list is walked,
// against a bare loop that tests the same query against the same pre-lowered titles. Prints the
// ratio of the medians at the end (target: 1.5×).
#include "Features/SearchBar/SearchCompletion.h"

#include <QList>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <vector>

using namespace vessa;

namespace {

constexpr int kTags = 10000;
const QString kQuery = QStringLiteral("zzq");

const QList<AudioTag>& tags() {
    static const QList<AudioTag> list = [] {
        QList<AudioTag> out;
        std::mt19937 rng(5);
        const char letters[] = "abcdefghijklmnopqrstuvwxy"; // no z: the query never matches
        for (int i = 0; i < kTags; ++i) {
            QString title;
            const int length = 4 + int(rng() % 12);
            for (int j = 0; j < length; ++j) {
                const QChar c = QLatin1Char(letters[rng() % 25]);
                title.append(j == 0 ? c.toUpper() : c);
            }
            out.append(AudioTag{i + 1, title, QStringLiteral("#336699")});
        }
        std::sort(out.begin(), out.end(), [](const AudioTag& a, const AudioTag& b) { return a.title < b.title; });
        return out;
    }();
    return list;
}

void TagPickingRows(benchmark::State& state) {
    SearchCompletion completion;
    completion.setTags(tags());
    SearchCriteria criteria;
    criteria.inputMode = SearchInputMode::selectingTag;
    criteria.text = kQuery;
    const CompletionMenuState menu{true, false, 0};
    for (auto _ : state) {
        auto rows = completion.completionItems(criteria, menu);
        benchmark::DoNotOptimize(rows.data());
        if (!rows.empty()) state.SkipWithError("the query matched");
    }
}

void TagPickingBaseline(benchmark::State& state) {
    std::vector<QString> lowered;
    for (const AudioTag& tag : tags()) lowered.push_back(tag.title.toLower());
    for (auto _ : state) {
        int found = 0;
        for (const QString& title : lowered) found += title.contains(kQuery) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}

// Keeps the median of each benchmark's repetitions (the machine is shared: single runs are noisy).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.aggregate_name == "median") seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

} // namespace

BENCHMARK(TagPickingRows)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(TagPickingBaseline)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto a = reporter.seconds.find("TagPickingRows");
    const auto b = reporter.seconds.find("TagPickingBaseline");
    if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0) {
        const double r = a->second / b->second;
        std::printf("\n%s %-58s %6.2fx (target <= 1.5x)\n", r <= 1.5 ? "✅" : "❌",
                    "tag-picking rows, 10,000 tags / bare contains loop", r);
    }
    benchmark::Shutdown();
    return 0;
}
