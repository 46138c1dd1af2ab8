// Real plug-ins: the zam-plugins package's VST 3 effects, when installed (skipped otherwise).
#include "tests/Features/VST3/Vst3TestSupport.h"

#include <cmath>
#include <filesystem>

using namespace vst3test;

namespace {

// Runs installed third-party effects through the host library, from scan to rendered audio. The
// scan supplies the class ids by name, and a renderer made from an id processes a stereo tone
// twice. The output must be finite, audible and the same both times, with no assertion message on
// standard error. Each test skips itself when the package is absent.
const std::string kZamFolder = "/usr/lib/vst3";

bool zamInstalled() { return std::filesystem::exists(kZamFolder + "/ZamDelay.vst3"); }

// Maps each effect's name to its class id; a later class with the same name would replace the
// earlier one.
std::map<std::string, std::string> zamClassIds() {
    std::map<std::string, std::string> ids;
    const char* path = kZamFolder.c_str();
    vst3_scan(&path, 1,
              [](void* ctx, const char*, const char* cid, const char* name, const char*, const char*) {
                  (*static_cast<std::map<std::string, std::string>*>(ctx))[name] = cid;
              },
              &ids);
    return ids;
}

// One kilohertz at 48000 frames a second, the rate the renderers are created with, at half scale
// and identical on both channels.
Audio tone(size_t frames) {
    Audio a(2, frames);
    for (size_t i = 0; i < frames; ++i)
        a.channels[0][i] = a.channels[1][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0));
    return a;
}

}  // namespace

TEST(Vst3Zam, ScanFindsTheSeventeenEffects) {
    if (!zamInstalled()) GTEST_SKIP() << "zam-plugins is not installed";
    const char* path = kZamFolder.c_str();
    // Without a callback the scan only returns the number of classes found.
    EXPECT_EQ(vst3_scan(&path, 1, nullptr, nullptr), 17);
    EXPECT_EQ(zamClassIds().count("ZamAutoSat"), 1u);
}

TEST(Vst3Zam, StereoToneThroughZamDelayAndZamCompX2) {
    if (!zamInstalled()) GTEST_SKIP() << "zam-plugins is not installed";
    const auto ids = zamClassIds();
    for (const std::string name : {"ZamDelay", "ZamCompX2"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ids.count(name), 1u);
        // Capturing starts before the renderer is created, so messages from loading the plug-in
        // are caught too.
        testing::internal::CaptureStderr();
        char error[256] = {};
        RendererPtr r(vst3_renderer_create((kZamFolder + "/" + name + ".vst3").c_str(), ids.at(name).c_str(), 2, error,
                                           sizeof error, 48000));
        std::optional<Audio> first, second;
        if (r) {
            first = render(r.get(), tone(48000), true);
            second = render(r.get(), tone(48000), true);
        }
        // Disposed of before the capture ends, so messages from the plug-in's teardown are in the
        // log. The assertion waits until after that, because leaving the test early would keep
        // standard error captured.
        r.reset();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(first && second) << error << log;
        EXPECT_EQ(log.find("assertion failure"), std::string::npos) << log;
        double energy = 0;
        bool finite = true;
        for (const auto& channel : first->channels)
            for (float v : channel) {
                finite = finite && std::isfinite(v);
                energy += double(v) * v;
            }
        EXPECT_TRUE(finite);
        // The input alone sums to about 2 * 48000 * 0.125 = 12000, so this bound rejects only near
        // silence.
        EXPECT_GT(energy, 1.0);
        // Exact equality: nothing from the first pass, such as a delay tail, may leak into the
        // second.
        EXPECT_EQ(first->channels, second->channels);
    }
}
