// Shared by the benchmarks that compare a case with its baseline: a console reporter that keeps
// each benchmark's median real time, and a main-style runner with interleaved repetitions (so a
// change of machine load hits both alike).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vessa::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Runs the registered benchmarks, interleaved unless the command line says otherwise; returns
// the medians by benchmark name.
inline std::map<std::string, double> runInterleaved(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave); // a flag given on the command line wins
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.times;
}

} // namespace vessa::bench
