// Moving the clip folder: 1,000 clip folders of one 1 MB WAV each, moved by the clip folder
// move, against `mv` of the same folders on one file system and against `cp -a` then `rm -r`
// from /dev/shm to a temporary folder. Each side runs on the same tree in the same run, the
// tree moving back and forth, and the ratio of the medians is printed.
// VESSA_CLIP_BENCH_FOLDERS and VESSA_CLIP_BENCH_BYTES make the tree smaller for a quick look.
#include "Features/Settings/ClipFolderMover.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

using namespace vessa;

namespace {

int folderCount() { return qEnvironmentVariableIsSet("VESSA_CLIP_BENCH_FOLDERS") ? qEnvironmentVariableIntValue("VESSA_CLIP_BENCH_FOLDERS") : 1000; }
int fileBytes() { return qEnvironmentVariableIsSet("VESSA_CLIP_BENCH_BYTES") ? qEnvironmentVariableIntValue("VESSA_CLIP_BENCH_BYTES") : 1 << 20; }

void makeClips(const QString& folder) {
    QDir().mkpath(folder);
    QByteArray wav(fileBytes(), '\0');
    std::mt19937 random(7);
    for (auto& byte : wav) byte = char(random());
    std::memcpy(wav.data(), "RIFF", 4);
    for (int i = 0; i < folderCount(); ++i) {
        const QString clip = folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(clip);
        QFile file(clip + QStringLiteral("/clip.wav"));
        if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size()) std::abort();
    }
}

QStringList entries(const QString& folder) {
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) out << folder + u'/' + name;
    return out;
}

bool run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::map<std::string, std::vector<double>> seconds;

void record(benchmark::State& state, const std::string& name, double s) {
    state.SetIterationTime(s);
    seconds[name].push_back(s);
}

// Ours from `a` to `b`, then the baseline over the same way, each timed; untimed moves back put
// the tree into `a` again before each timed step.
void pair(benchmark::State& state, const QString& a, const QString& b, bool acrossFileSystems) {
    auto back = [&] { return ClipFolderMover::moveClips(b, a).has_value(); };
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto moved = ClipFolderMover::moveClips(a, b);
        const double ours = timer.nsecsElapsed() / 1e9;
        if (!moved || moved->moved != folderCount() || !back()) {
            state.SkipWithError("the clip folder move failed");
            return;
        }
        record(state, acrossFileSystems ? "across/vessa" : "same/vessa", ours);
        const QStringList clips = entries(a);
        timer.restart();
        bool ok = false;
        if (acrossFileSystems) {
            ok = run(QStringLiteral("cp"), QStringList{QStringLiteral("-a")} + clips + QStringList{b}) &&
                 run(QStringLiteral("rm"), QStringList{QStringLiteral("-r")} + clips);
        } else {
            ok = run(QStringLiteral("mv"), clips + QStringList{b});
        }
        const double baseline = timer.nsecsElapsed() / 1e9;
        if (!ok || !back()) {
            state.SkipWithError("the baseline failed");
            return;
        }
        seconds[acrossFileSystems ? "across/cp_rm" : "same/mv"].push_back(baseline);
    }
}

void SameFileSystem(benchmark::State& state) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b");
    makeClips(a);
    QDir().mkpath(b);
    pair(state, a, b, false);
}

void AcrossFileSystems(benchmark::State& state) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/vessa-clip-bench-XXXXXX"));
    QTemporaryDir tmp;
    struct stat s1{}, s2{};
    if (!shm.isValid() || ::stat(QFile::encodeName(shm.path()).constData(), &s1) != 0 ||
        ::stat(QFile::encodeName(tmp.path()).constData(), &s2) != 0 || s1.st_dev == s2.st_dev) {
        state.SkipWithError("/dev/shm is missing or shares the temporary folder's file system");
        for (auto _ : state) {}
        return;
    }
    const QString a = shm.path() + QStringLiteral("/a"), b = tmp.filePath("b");
    makeClips(a);
    QDir().mkpath(b);
    pair(state, a, b, true);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

BENCHMARK(SameFileSystem)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(AcrossFileSystems)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%d clip folders of %d bytes\n", folderCount(), fileBytes());
    auto ratio = [](const char* what, const char* ours, const char* base, double target) {
        const double o = median(seconds[ours]), b = median(seconds[base]);
        if (o <= 0 || b <= 0) {
            std::printf("%s: not measured\n", what);
            return;
        }
        std::printf("%s: vessa %.1f ms, %s %.1f ms, ratio %.2f× (target ≤ %.1f×)\n", what, o * 1e3, base, b * 1e3, o / b, target);
    };
    ratio("one file system", "same/vessa", "same/mv", 1.3);
    ratio("/dev/shm to a temporary folder", "across/vessa", "across/cp_rm", 1.5);
    return 0;
}
