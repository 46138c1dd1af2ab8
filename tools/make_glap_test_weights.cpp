// make_glap_test_weights: writes stand-in weights for one tower of the sound model.
//   make_glap_test_weights --tower audio|text --config tiny|full --seed N [--snake-case]
//                          [--scales f16|bf16|f32] --out FILE
#include "tools/GlapTestWeights.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vessa::glap;

static int usage() {
    std::fprintf(stderr, "usage: make_glap_test_weights --tower audio|text --config tiny|full --seed N "
                         "[--snake-case] [--scales f16|bf16|f32] --out FILE\n");
    return 2;
}

int main(int argc, char** argv) {
    StandInOptions options;
    std::string out, tower, config = "tiny";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances i past the value so the loop does not read it as an option. With no argument
        // left it returns an empty string, which the checks refuse for --tower, --config, --scales
        // and --out.
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--tower") tower = next();
        else if (arg == "--config") config = next();
        else if (arg == "--seed") options.seed = std::strtoull(next().c_str(), nullptr, 10);
        else if (arg == "--snake-case") options.snakeCase = true;
        else if (arg == "--out") out = next();
        else if (arg == "--scales") {
            const std::string s = next();
            if (s == "f16") options.scales = ScaleType::f16;
            else if (s == "bf16") options.scales = ScaleType::bf16;
            else if (s == "f32") options.scales = ScaleType::f32;
            else return usage();
        } else return usage();
    }
    // Checked after the loop because options may come in any order. A missing --tower fails here,
    // while a missing --config means tiny.
    if (out.empty() || (tower != "audio" && tower != "text") || (config != "tiny" && config != "full")) return usage();
    options.tower = tower == "audio" ? StandInTower::audio : StandInTower::text;
    // For full, the default-constructed configurations stay in place. Both towers are set here,
    // although only the one named by options.tower is written.
    if (config == "tiny") {
        options.audio = vessa::glap::AudioModelConfig::tiny();
        options.text = vessa::glap::TextModelConfig::tiny();
    }
    // A failed write exits with 1, which lets a calling script tell it from the 2 of a wrong
    // command line.
    if (auto written = writeStandInWeights(options, out); !written) {
        std::fprintf(stderr, "❌ %s\n", written.error().description().c_str());
        return 1;
    }
    return 0;
}
