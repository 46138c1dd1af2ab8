// make-mel-filters: writes the stand-in mel filter bank of the log-mel front end, 257 DFT bins
// (bin k at 31.25·k Hz) by 64 HTK-mel triangles on 66 equally spaced mel points over 0–8000 Hz,
// without area normalisation. Usage: make-mel-filters OUT.json (written through a temp file).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double hzToMel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double melToHz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.json\n", argv[0]);
        return 2;
    }
    constexpr int bins = 257, bands = 64, points = bands + 2;
    constexpr double maxHz = 8000.0, binHz = 31.25;
    std::vector<double> edges(points);
    for (int i = 0; i < points; ++i) edges[i] = melToHz(hzToMel(maxHz) * i / (points - 1));

    std::string text = "[\n";
    char number[32];
    for (int k = 0; k < bins; ++k) {
        double f = binHz * k;
        text += "[";
        for (int m = 0; m < bands; ++m) {
            double left = edges[m], centre = edges[m + 1], right = edges[m + 2];
            double w = std::fmax(0.0, std::fmin((f - left) / (centre - left), (right - f) / (right - centre)));
            std::snprintf(number, sizeof number, "%.9g", double(float(w)));
            if (m) text += ",";
            text += number;
        }
        text += k + 1 < bins ? "],\n" : "]\n";
    }
    text += "]\n";

    std::filesystem::path out = argv[1];
    auto temp = out;
    temp += ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) {
        std::perror(temp.c_str());
        return 1;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fclose(file) == 0 && ok;
    std::error_code error;
    if (ok) std::filesystem::rename(temp, out, error);
    if (!ok || error) {
        std::filesystem::remove(temp, error);
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
