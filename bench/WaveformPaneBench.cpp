// The preview pane offscreen, each measure against a baseline of the same run: one playhead tick
// at zoom 20 on a 1600 × 400 stereo pane against a full repaint of the visible pane, and selecting
// a 10-minute 48 kHz stereo file until its lanes are stored (no autoplay) against decoding it.
#include "Extensions/Settings.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Reverse/ReverseEffect.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/Waveform/AudioOutput.h"
#include "Features/Waveform/AudioPlayerManager.h"
#include "Features/Waveform/InsertionHooks.h"
#include "Features/Waveform/PaneSettingsKeys.h"
#include "Features/Waveform/WaveformView.h"
#include "Features/Waveform/WaveformZoomModel.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Preprocess/AudioLoader.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

using namespace vessa;

namespace {

// A real WaveformView runs on Qt's offscreen platform with a null audio output and callbacks that
// do nothing, fed from a generated file kept beside the executable. The benchmarks share one
// Bench, created on first use, so lanes loaded for one remain for the next. Loading is awaited in
// a nested event loop, and painting happens when processEvents delivers the queued events.
// Collector stores seconds by benchmark name, and report divides the pairs at the end. The
// application object must exist before this path is asked for, and the file must be written before
// the benchmarks run.
QString wavPath() {
    const QString dir = QCoreApplication::applicationDirPath() + "/audio-data";
    QDir().mkpath(dir);
    return dir + "/waveform-pane-ten-minutes.wav";
}

// Two tones, written once and kept between runs.
bool writeWav(const QString& path) {
    // Only the rename at the end gives a file this name, so one that exists was written to the
    // end. After a change to the tones or the length it has to be deleted by hand, or the old
    // audio stays in use.
    if (QFile::exists(path)) return true;
    constexpr int rate = 48000;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // An interrupted run leaves only this name behind, and the next run writes it afresh.
    const QString temp = path + ".part";
    SNDFILE* f = sf_open(temp.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> block(2 * 4800);
    // 28,800,000 frames in 6,000 blocks of 4,800, a tenth of a second each.
    for (sf_count_t done = 0; done < sf_count_t(rate) * 600; done += 4800) {
        for (int i = 0; i < 4800; ++i) {
            // Time comes from the absolute frame number, so the waves continue without a jump from
            // one block to the next.
            const double t = double(done + i) / rate;
            // Left is a 220 Hz tone that swells between silence and 0.5 about every 6.3 s; right
            // is a steady 330 Hz tone at 0.4. The samples are interleaved, left at even indexes.
            block[std::size_t(2 * i)] = float(0.5 * std::sin(2 * M_PI * 220 * t) * (0.5 + 0.5 * std::sin(t)));
            block[std::size_t(2 * i + 1)] = float(0.4 * std::sin(2 * M_PI * 330 * t));
        }
        sf_writef_float(f, block.data(), 4800);
    }
    sf_close(f);
    return QFile::rename(temp, path);
}

// A pane over private collaborators, shown offscreen at 1600 × 400.
struct Bench {
    // Declaration order is construction order: the directory comes before the settings stored in
    // it, and the settings before the managers that take their address.
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.json")};
    SpeedEffectManager speed{&settings};
    PitchEffectManager pitch{&settings};
    ReverseEffectManager reverse;
    // No scanner and a folder that is not created here, so the plug-ins installed on the machine
    // do not enter the measurement.
    VST3Manager plugins{VST3ManagerOptions{.scannerPath = {},
                                           .folders = {dir.filePath("none")}, .cachePath = dir.filePath("cache.json"),
                                           .settings = &settings}};
    AudioPlayerManager player{[] { return std::make_unique<NullAudioOutput>(); }};
    DAWInsertionContext insertion;
    InsertionHooks hooks;
    std::unique_ptr<WaveformView> pane;

    Bench() {
        (void)settings.set(SettingsKeys::waveformAutoplayOnSelection, false);
        WaveformViewServices s;
        s.player = &player;
        s.settings = &settings;
        s.insertion = &insertion;
        s.insertionHooks = &hooks;
        // Initialized by position, so a member added to or moved within this structure has to be
        // followed here.
        s.effects = {&speed, &pitch, &reverse, &plugins, [](double) {}, [] {}, [] {}, [] {},
                     [](const VST3Effect&, double, int) {}, [] {}, QStringLiteral("/home")};
        // Accepts whatever root it is given, which is why row can use a plain word as its bookmark
        // data.
        s.rootResolves = [](const QByteArray&) { return true; };
        s.refreshAfterExternalModification = [](int64_t, const QString&, double, double) {};
        s.loadCachedEffects = [] {};
        s.openSettings = [] {};
        pane = std::make_unique<WaveformView>(nullptr, s);
        pane->resize(1600, 400);
        pane->show();
        // Lets the first show and paint happen now and not inside a timed iteration.
        QCoreApplication::processEvents();
    }

    SearchResultFile row(int64_t id) const {
        SearchResultFile f;
        f.id = id;
        f.fileName = QStringLiteral("ten-minutes.wav");
        f.absoluteURL = QUrl::fromLocalFile(wavPath());
        f.bookmarkData = "root";
        // Matches the 600 s that writeWav generates.
        f.duration = 600;
        return f;
    }

    // Selects the file alone and returns when its lanes are stored.
    void select(int64_t id) {
        QEventLoop loop;
        // Connected before setFile, so the end of the load cannot be missed.
        auto c = QObject::connect(pane.get(), &WaveformView::loadFinished, &loop, &QEventLoop::quit);
        pane->setSelectedFileCount(1);
        pane->setFile(row(id));
        // If the load is already over when setFile returns, waiting would never end, because the
        // signal that quits the loop has passed.
        if (pane->isLoading()) loop.exec();
        QObject::disconnect(c);
    }
};

Bench& bench() {
    static Bench* b = new Bench; // lives to the end of the process with the application
    return *b;
}

void selectFile(benchmark::State& state) {
    Bench& b = bench();
    int64_t id = 1;
    for (auto _ : state) {
        // The three iterations select the same audio as ids 2, 3 and 4, so no selection repeats
        // the id before it, nor the 100 that zoomed uses.
        b.select(++id);
        if (b.pane->peaks().empty()) state.SkipWithError("no lanes");
    }
}

void decodeBaseline(benchmark::State& state) {
    for (auto _ : state) {
        auto raw = AudioLoader::loadRawBuffer(wavPath());
        if (!raw) state.SkipWithError(raw.error().description().c_str());
        benchmark::DoNotOptimize(raw);
    }
}

// Loaded, at zoom 20, the playhead in view.
Bench& zoomed() {
    Bench& b = bench();
    // Loads the file only when no lanes are there yet, so the second painting benchmark reuses
    // what the first one loaded.
    if (b.pane->peaks().empty()) b.select(100);
    b.pane->zoomModel()->setZoomLevel(20, 0.5);
    // 300 s is the middle of the file, the same place as the 0.5 passed with the zoom level.
    b.player.seek(300);
    // Paints the zoomed state before timing, so the first iteration does not pay for it.
    QCoreApplication::processEvents();
    return b;
}

void playheadTick(benchmark::State& state) {
    Bench& b = zoomed();
    double t = 300;
    for (auto _ : state) {
        t += 0.016; // one 16 ms timer step
        b.player.seek(t);
        // Delivers the repaint that the seek queued; without it the loop would time little more
        // than the seek.
        QCoreApplication::processEvents();
    }
}

void fullRepaint(benchmark::State& state) {
    Bench& b = zoomed();
    for (auto _ : state) {
        // update only schedules a paint, and the call below carries it out.
        b.pane->contentWidget()->update();
        QCoreApplication::processEvents();
    }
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
    // Prints nothing for a pair that a filter or an error left incomplete.
    if (!results.count(value) || !results.count(baseline)) return;
    // 0.0002 s against 0.004 s gives 0.050, which is ok for a target of 0.10. OVER is only printed
    // and does not change the exit code.
    const double ratio = results[value] / results[baseline];
    std::printf("%-64s %10.6f / %10.6f = ratio %.3f (target <= %.2f) %s\n", what, results[value], results[baseline],
                ratio, target, ratio <= target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("Preparing %s (once)...\n", qPrintable(wavPath()));
    if (!writeWav(wavPath())) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(wavPath()));
        return 1;
    }
    benchmark::RegisterBenchmark("Pane/playheadTick", playheadTick)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("Pane/fullRepaint", fullRepaint)->Unit(benchmark::kMicrosecond)->UseRealTime();
    // A fixed count, because each iteration loads ten minutes of audio; the decoding baseline uses
    // the same one.
    benchmark::RegisterBenchmark("Pane/selectFile", selectFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::RegisterBenchmark("Decode/loadRawBuffer", decodeBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    report("one playhead tick at zoom 20 vs a full repaint of the visible pane", "Pane/playheadTick", "Pane/fullRepaint", 0.1);
    report("selecting a 10-min file until its lanes are stored vs decoding it", "Pane/selectFile", "Decode/loadRawBuffer", 1.6);
    return 0;
}
