// The real plug-ins of the zam-plugins package, when installed (skipped otherwise): a scan through
// Lumbra, and ZamDelay through the preview's effect choice, for playback and for an export.
#include "tests/Features/VST3/Vst3AppSupport.h"

#include "Features/Effects/EffectChoice.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Reverse/ReverseEffect.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/VST3/VST3ScanCache.h"
#include "Features/Waveform/AudioExportManager.h"

#include <sndfile.h>

#include <cmath>
#include <filesystem>

using namespace vessa;
using namespace vst3app;

namespace {

// Runs installed plug-ins end to end, once through a scanner process and once through rendering,
// and skips both tests when one known bundle is absent. Each test overrides parts of a Scratch's
// options and waits for the manager's scan before reading its effects. The second then selects an
// effect, installs the manager behind the effect port and lets the current choice render a tone,
// first directly and then into a clip file.
bool zamInstalled() { return std::filesystem::exists("/usr/lib/vst3/ZamDelay.vst3"); }

PcmBuffer tone(std::size_t frames) {
    std::vector<std::vector<float>> planes(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        planes[0][i] = planes[1][i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    return PcmBuffer(std::move(planes), 48000);
}

// Sums squares over all channels without averaging, so the result grows with length. One second of
// tone() gives about 48000 x 0.125 x 2 = 12000, far above the limit of 1.0 used below.
double energy(const PcmBuffer& buffer) {
    double sum = 0;
    for (int c = 0; c < buffer.channelCount(); ++c)
        for (float v : buffer.channel(c)) sum += double(v) * v;
    return sum;
}

} // namespace

TEST(VST3Manager, ARealScanThroughLumbraListsTheZamEffects) {
    if (!zamInstalled()) GTEST_SKIP() << "zam-plugins is not installed";
    Scratch s;
    auto options = s.options(QStringLiteral(LUMBRA_EXE));
    options.folders = {"/usr/lib/vst3"};
    // Scratch's limits of 500 ms and 3 s suit small shell scripts; loading real plug-ins can take
    // far longer.
    options.idleLimit = std::chrono::milliseconds(20000);
    options.totalLimit = std::chrono::milliseconds(120000);
    VST3Manager manager(options);
    ASSERT_TRUE(finish(manager.scan(), 120000));
    EXPECT_EQ(manager.effects().size(), 17);
    EXPECT_TRUE(names(manager.effects()).contains("ZamDelay"));
    const auto cached = VST3ScanCache(s.cachePath()).read();
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->complete);
}

TEST(VST3Manager, ZamDelayRendersAPreviewAndAnExportThroughTheEffectChoice) {
    if (!zamInstalled()) GTEST_SKIP() << "zam-plugins is not installed";
    Scratch s;
    // No file of this name is created, so the scan has no scanner to start and must still list
    // ZamDelay.
    auto options = s.options(s.path("no-scanner"));
    options.folders = {"/usr/lib/vst3"};
    options.engine = &VST3RenderEngine::shared();
    VST3Manager manager(options);
    ASSERT_TRUE(finish(manager.scan(), 120000));
    const auto found = std::find_if(manager.effects().begin(), manager.effects().end(),
                                    [](const VST3Effect& e) { return e.name == "ZamDelay"; });
    ASSERT_NE(found, manager.effects().end());
    manager.setSelectedEffect(*found);
    installPluginEffectPort(manager);

    SpeedEffectManager speed(&s.settings);
    PitchEffectManager pitch(&s.settings);
    ReverseEffectManager reverse;
    const EffectChoice choice = EffectChoice::current(speed, pitch, reverse);
    ASSERT_TRUE(std::holds_alternative<VST3Effect>(choice.effect));
    const PcmBuffer region = tone(48000);
    const EffectRender preview = renderWithFallback(choice, region, "playback");
    // The dry tone would pass the energy check as well, so this flag is what tells a rendered
    // result from the input.
    EXPECT_TRUE(preview.rendered);
    EXPECT_GE(preview.buffer.frameLength(), region.frameLength());
    EXPECT_GT(energy(preview.buffer), 1.0);

    ClipRequest request;
    request.displayName = "tone";
    request.bufferData = RawAudioBufferData{region, 48000, 1.0, 16, false};
    request.lower = 0;
    request.upper = 1.0;
    const auto written = AudioExportManager::exportInto(s.path("clips"), request, choice, "export");
    ASSERT_TRUE(written && *written) << (written ? "" : written.error().description());
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(**written).constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // libsndfile counts frames but writes interleaved samples, so the buffer needs frames times
    // channels.
    std::vector<float> samples(std::size_t(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    double sum = 0;
    for (float v : samples) sum += double(v) * v;
    EXPECT_GT(sum, 1.0);
    // Empties the port while the manager still exists, so later tests do not reach a destroyed one
    // through it.
    PluginEffectPort::install({}, {});
}
