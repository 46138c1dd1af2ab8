#include "tests/Services/Glap/GlapTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <tuple>

namespace vessa::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vessa-glap-XXXXXX").string();
    // mkdtemp overwrites the six X's in the buffer with the chosen name, so path_ is taken from it
    // only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path writeTinyWeights(const std::filesystem::path& file, glap::StandInTower tower, std::uint64_t seed,
                                       bool snakeCase, glap::ScaleType scales) {
    // Drawing the stand-in's random weights cost more than most tests that load them, and the
    // same options always give the same file: each is written once per process, then copied.
    static std::mutex mutex;
    static TempDir made;
    static std::map<std::tuple<int, std::uint64_t, bool, int>, std::filesystem::path> files;
    std::filesystem::path source;
    {
        // The lock is held through the writing, so a second caller with the same key waits for the
        // finished file instead of starting its own.
        std::lock_guard lock(mutex);
        const auto key = std::tuple{int(tower), seed, snakeCase, int(scales)};
        auto found = files.find(key);
        if (found == files.end()) {
            glap::StandInOptions options;
            options.tower = tower;
            options.audio = glap::AudioModelConfig::tiny();
            options.text = glap::TextModelConfig::tiny();
            options.seed = seed;
            options.snakeCase = snakeCase;
            options.scales = scales;
            const auto path = made.path() / ("weights-" + std::to_string(files.size()) + ".safetensors");
            const auto written = glap::writeStandInWeights(options, path);
            // A failed write leaves the map unchanged, so the next call with this key tries again.
            if (!written) throw std::runtime_error(written.error().description());
            found = files.emplace(key, path).first;
        }
        source = found->second;
    }
    std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
    return file;
}

std::vector<float> randomFeatures(std::size_t windows, std::size_t frames, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> normal(-40.0f, 12.0f);
    std::vector<float> v(windows * 64 * frames);
    for (float& x : v) x = normal(rng);
    return v;
}

void editTensorBytes(const std::filesystem::path& file, const std::string& name,
                     const std::function<void(std::uint8_t*, std::size_t)>& fn) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    std::uint64_t length = 0;
    f.read(reinterpret_cast<char*>(&length), 8);
    std::string text(length, '\0');
    f.read(text.data(), std::streamsize(length));
    const auto header = nlohmann::json::parse(text);
    // data_offsets count from the end of the header: with a 56-byte header, offset 16 lies at file
    // byte 8 + 56 + 16 = 80.
    const std::size_t begin = header.at(name).at("data_offsets")[0], end = header.at(name).at("data_offsets")[1];
    std::vector<std::uint8_t> bytes(end - begin);
    f.seekg(std::streamoff(8 + length + begin));
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    fn(bytes.data(), bytes.size());
    f.seekp(std::streamoff(8 + length + begin));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::filesystem::path testTokenizerModel() { return VESSA_TEST_SPM_MODEL; }

double maxAbsDiff(const float* a, const double* b, std::size_t n) {
    double m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = std::abs(double(a[i]) - b[i]);
        // std::max(m, d) would keep m when d is NaN and hide the bad value; infinity fails any
        // finite bound instead.
        if (std::isnan(d)) return INFINITY;
        m = std::max(m, d);
    }
    return m;
}

double maxAbsDiff(const float* a, const float* b, std::size_t n) {
    double m = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = std::abs(double(a[i]) - double(b[i]));
        if (std::isnan(d)) return INFINITY;
        m = std::max(m, d);
    }
    return m;
}

double rowNorm(const float* row, std::size_t n) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += double(row[i]) * row[i];
    return std::sqrt(s);
}

} // namespace vessa::testing
