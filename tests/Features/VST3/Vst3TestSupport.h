// Shared by the VST 3 host tests: where the fixture bundles are, their counters, and renderer
// helpers.
#pragma once

#include "Features/VST3/Host/VST3Host.h"
#include "tests/Features/VST3/fixtures/HostTestFxClasses.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vst3test {

inline std::string fixtures(const std::string& sub = "") { return std::string(VST3_FIXTURES) + (sub.empty() ? "" : "/" + sub); }
inline std::string hostBundle(const std::string& name) { return fixtures("host/" + name + ".vst3"); }
inline std::string hostTestFx() { return hostBundle("HostTestFx"); }

// An exported function of a bundle the host library has already loaded.
template <class F>
F loadedSymbol(const std::string& bundle, const std::string& name, const char* symbol) {
    const std::string so = bundle + "/Contents/x86_64-linux/" + name + ".so";
    void* handle = dlopen(so.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto fn = reinterpret_cast<F>(dlsym(handle, symbol));
    dlclose(handle);  // drops only the reference taken here
    return fn;
}

inline hosttest::Stats& stats() {
    auto fn = loadedSymbol<hosttest::StatsFunction>(hostTestFx(), "HostTestFx", "hostTestStats");
    if (!fn) {
        // Load it through the library, as the tests do.
        char error[256] = {};
        vst3_renderer_dispose(vst3_renderer_create(hostTestFx().c_str(), hosttest::classIdText(hosttest::kGain).c_str(),
                                                   2, error, sizeof error, 48000));
        fn = loadedSymbol<hosttest::StatsFunction>(hostTestFx(), "HostTestFx", "hostTestStats");
    }
    return *fn();
}

struct RendererDeleter {
    void operator()(vst3_renderer* r) const { vst3_renderer_dispose(r); }
};
using RendererPtr = std::unique_ptr<vst3_renderer, RendererDeleter>;

inline RendererPtr makeRenderer(int index, int channels = 2, double rate = 48000, std::string* error = nullptr) {
    char text[256] = {};
    RendererPtr r(vst3_renderer_create(hostTestFx().c_str(), hosttest::classIdText(index).c_str(), channels, text,
                                       sizeof text, rate));
    if (error) *error = text;
    return r;
}

// Planar audio of `channels` channels.
struct Audio {
    std::vector<std::vector<float>> channels;

    Audio(int count, size_t frames, float value = 0) : channels(static_cast<size_t>(count), std::vector<float>(frames, value)) {}
    std::vector<const float*> in() const {
        std::vector<const float*> p;
        for (auto& c : channels) p.push_back(c.data());
        return p;
    }
    std::vector<float*> out() {
        std::vector<float*> p;
        for (auto& c : channels) p.push_back(c.data());
        return p;
    }
};

// Renders `input` and returns the output (frames + tail when includeTail), or nothing on -1.
inline std::optional<Audio> render(vst3_renderer* r, const Audio& input, bool includeTail = false, int* produced = nullptr) {
    const int frames = static_cast<int>(input.channels[0].size());
    const int channels = static_cast<int>(input.channels.size());
    Audio output(channels, static_cast<size_t>(frames + (includeTail ? vst3_renderer_tail_frames(r) : 0)), -99.0f);
    int count = -1;
    const auto in = input.in();
    auto out = output.out();
    if (vst3_renderer_process(r, in.data(), channels, frames, out.data(), channels, includeTail, &count) != 0)
        return std::nullopt;
    if (produced) *produced = count;
    return output;
}

}  // namespace vst3test
