#include "Services/Preprocess/GlapAudioProcessor.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/VessaError.h"
#include "Services/Glap/ModelFiles.h"
#include "Services/Preprocess/FftwPlanner.h"

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <fftw3.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <system_error>

namespace vessa {

namespace {

constexpr int padSize = GlapAudioProcessor::nFFT / 2;
// Windows longer than an hour are a caller's mistake, not a sound: refusing them keeps a bad
// argument from allocating gigabytes of zeros.
constexpr int maxWindowSeconds = 3600;
// A real filter file is a few hundred kilobytes; anything far larger is not one.
constexpr std::uintmax_t maxFilterFileBytes = 16u << 20;

VessaError melFilterError() { return {VessaError::Kind::melFiltersUnreadable, "无法加载梅尔滤波器 JSON"}; }
VessaError fftError() { return {VessaError::Kind::fftSetupFailed, "FFT 初始化失败"}; }

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T, FftwFree>;

template <typename T>
FftwBuffer<T> fftwAlloc(std::size_t count) {
    auto* p = static_cast<T*>(fftwf_malloc(sizeof(T) * count));
    if (!p) throw std::bad_alloc();
    return FftwBuffer<T>(p);
}

inline float sanitised(float x) { return std::isfinite(x) ? x : 0.0f; }

// Whether a run of samples holds no NaN or infinity (an integer test, so it vectorises).
bool allFinite(const float* x, std::size_t n) {
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        bad |= std::uint32_t((bits & 0x7f800000u) == 0x7f800000u);
    }
    return bad == 0;
}

// RMS of samples[start, start + length) with non-finite samples counted as 0 and positions past
// the end as zeros. A sum of squares beyond float range is reported as not finite.
float windowRms(std::span<const float> samples, std::size_t start, std::size_t length) {
    double sum = 0.0;
    std::size_t end = std::min(samples.size(), start + length);
    for (std::size_t i = start; i < end; ++i) {
        double x = sanitised(samples[i]);
        sum += x * x;
    }
    if (!(sum <= double(FLT_MAX))) return std::numeric_limits<float>::infinity();
    return float(std::sqrt(sum / double(length)));
}

void warnCorrupted() { diag::warning("Corrupted audio slice detected (contains NaN or Inf), skipping it"); }

// Silence test of the short-input and tail windows: a non-finite RMS is reported and counts as silent.
bool isSilent(std::span<const float> samples, std::size_t start, std::size_t length, float threshold) {
    float rms = windowRms(samples, start, length);
    if (!std::isfinite(rms)) {
        warnCorrupted();
        return true;
    }
    return rms < threshold;
}

std::vector<float> readMelFilters(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) raise(melFilterError());
    auto size = std::filesystem::file_size(file, error);
    if (error || size > maxFilterFileBytes) raise(melFilterError());
    std::ifstream in(file, std::ios::binary);
    if (!in) raise(melFilterError());
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) raise(melFilterError());
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) raise(melFilterError());
    constexpr std::size_t expected = std::size_t(GlapAudioProcessor::numFreqs) * GlapAudioProcessor::numMels;
    std::vector<float> values;
    values.reserve(expected);
    for (const auto& row : json) {
        if (!row.is_array()) raise(melFilterError());
        for (const auto& value : row) {
            if (!value.is_number()) raise(melFilterError());
            float f = float(value.get<double>());
            if (!std::isfinite(f) || values.size() == expected) raise(melFilterError());
            values.push_back(f);
        }
    }
    if (values.size() != expected) raise(melFilterError());
    return values;
}

} // namespace

struct GlapAudioProcessor::Impl {
    fftwf_plan plan = nullptr;
    // The transposed filter matrix [numMels, numFreqs]. A mel filter bank is mostly zeros, so the
    // product runs on its non-zero entries only (a dense file simply has more of them), and each
    // frame's power spectrum is read as one contiguous column.
    Eigen::SparseMatrix<float, Eigen::RowMajor> filtersT;

    ~Impl() {
        if (plan) {
            std::lock_guard lock(fftwPlannerMutex());
            fftwf_destroy_plan(plan);
        }
    }
};

GlapAudioProcessor::GlapAudioProcessor(const ModelFiles& files) {
    auto file = files.locate(ModelFiles::melFiltersFileName);
    if (!file) raise(melFilterError());
    setUp(*file);
}

GlapAudioProcessor::GlapAudioProcessor(const std::filesystem::path& melFilterFile) { setUp(melFilterFile); }

GlapAudioProcessor::~GlapAudioProcessor() = default;

void GlapAudioProcessor::setUp(const std::filesystem::path& melFilterFile) {
    melFilters_ = readMelFilters(melFilterFile);
    for (int i = 0; i < nFFT; ++i)
        hannWindow_[i] = float(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / nFFT)));

    impl_ = std::make_unique<Impl>();
    std::vector<Eigen::Triplet<float>> entries;
    for (int f = 0; f < numFreqs; ++f)
        for (int m = 0; m < numMels; ++m)
            if (float w = melFilters_[std::size_t(f) * numMels + m]; w != 0.0f) entries.emplace_back(m, f, w);
    impl_->filtersT.resize(numMels, numFreqs);
    impl_->filtersT.setFromTriplets(entries.begin(), entries.end());
    impl_->filtersT.makeCompressed();

    auto in = fftwAlloc<float>(nFFT);
    auto out = fftwAlloc<fftwf_complex>(numFreqs);
    {
        std::lock_guard lock(fftwPlannerMutex());
        // Estimated, not measured: a plan chosen by timing differs between runs, and with it
        // the last bits of every vector; one input must always give the same bytes.
        impl_->plan = fftwf_plan_dft_r2c_1d(nFFT, in.get(), out.get(), FFTW_ESTIMATE);
    }
    if (!impl_->plan) raise(fftError());
}

std::optional<MelWindows> GlapAudioProcessor::selectWindows(std::span<const float> samples, int windowSize,
                                                            int hopSize) const {
    if (windowSize < 1 || windowSize <= hopSize || windowSize > maxWindowSeconds) {
        diag::warning("Log-mel windows need 1 <= windowSize <= 3600 and windowSize > hopSize; got windowSize " +
                      std::to_string(windowSize) + ", hopSize " + std::to_string(hopSize));
        return std::nullopt;
    }
    const std::size_t W = std::size_t(windowSize) * sampleRates;
    const std::size_t S = std::size_t(std::int64_t(windowSize) - hopSize) * sampleRates;
    const std::size_t N = samples.size();
    MelWindows result{W, {}};

    if (N <= W) {
        if (!isSilent(samples, 0, W, silenceThreshold)) result.starts.push_back(0);
    } else {
        std::size_t lastStart = 0;
        for (std::size_t start = 0; start + W <= N; start += S) {
            lastStart = start;
            float rms = windowRms(samples, start, W);
            if (!std::isfinite(rms))
                warnCorrupted();
            else if (rms >= silenceThreshold)
                result.starts.push_back(start);
            if (N - start - W < S) break;  // the next start would not fit (and must not overflow)
        }
        std::size_t tailStart = N - W;
        if (tailStart >= lastStart + 8001 && !isSilent(samples, tailStart, W, silenceThreshold))
            result.starts.push_back(tailStart);
    }
    if (result.starts.empty()) {
        diag::warning("Audio energy too low: every window was filtered out");
        return std::nullopt;
    }
    return result;
}

MelBatch GlapAudioProcessor::melForWindows(std::span<const float> samples, const MelWindows& windows) const {
    MelBatch batch;
    const std::size_t W = windows.windowLength;
    if (W < std::size_t(padSize) + 1 || windows.starts.empty()) return batch;
    batch.batch = int(windows.starts.size());
    batch.frames = int(W / hopLength + 1);
    batch.values.resize(std::size_t(batch.batch) * numMels * batch.frames);
    batch.startTimes.reserve(windows.starts.size());
    for (std::size_t b = 0; b < windows.starts.size(); ++b) {
        std::size_t start = windows.starts[b];
        computeSingleMel(samples, start, W, batch.values.data() + b * numMels * batch.frames, batch.frames);
        batch.startTimes.push_back(double(start) / double(sampleRates));
    }
    return batch;
}

std::optional<MelBatch> GlapAudioProcessor::calculateLogMel(std::span<const float> samples, int windowSize,
                                                            int hopSize) const {
    auto windows = selectWindows(samples, windowSize, hopSize);
    if (!windows) return std::nullopt;
    return melForWindows(samples, *windows);
}

void GlapAudioProcessor::computeSingleMel(std::span<const float> samples, std::size_t start, std::size_t n, float* out,
                                          int frames) const {
    // The window is samples[start, start + n), non-finite samples as 0 and zeros past the end,
    // reflection-padded by nFFT/2 on both sides (edge samples not repeated). Frames are read
    // straight from the input; only those that reach into the padding or past the end of the
    // input take the slow path.
    const std::size_t available = samples.size() > start ? std::min(n, samples.size() - start) : 0;
    const float* x = samples.data() + std::min(start, samples.size());
    auto at = [&](long j) -> float {  // sample j of the padded window, j in [-padSize, n + padSize)
        if (j < 0) j = -j;
        if (j >= long(n)) j = 2 * (long(n) - 1) - j;
        return std::size_t(j) < available ? sanitised(x[j]) : 0.0f;
    };
    const bool clean = allFinite(x, available);
    auto in = fftwAlloc<float>(nFFT);
    auto spectrum = fftwAlloc<fftwf_complex>(numFreqs);
    // The T × numFreqs power matrix, stored bin-major ([numFreqs, T] row-major) so that the
    // filter product runs along contiguous rows of frames.
    using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    RowMatrix power(numFreqs, frames);
    float* frame = in.get();
    for (int k = 0; k < frames; ++k) {
        const long first = long(k) * hopLength - padSize;
        if (clean && first >= 0 && std::size_t(first) + nFFT <= available) {
            const float* p = x + first;
            for (int i = 0; i < nFFT; ++i) frame[i] = p[i] * hannWindow_[i];
        } else {
            for (int i = 0; i < nFFT; ++i) frame[i] = at(first + i) * hannWindow_[i];
        }
        fftwf_execute_dft_r2c(impl_->plan, in.get(), spectrum.get());
        float* column = power.data() + k;
        for (int f = 0; f < numFreqs; ++f) {
            float re = spectrum.get()[f][0], im = spectrum.get()[f][1];
            column[std::size_t(f) * frames] = re * re + im * im;
        }
    }
    // mel = filtersᵀ · power, one band at a time over its non-zero bins: single-threaded whatever
    // Eigen's OpenMP setting (callers run files in parallel), each term a contiguous row update.
    Eigen::Map<RowMatrix> mel(out, numMels, frames);  // [64, T], row-major
    mel.setZero();
    for (int m = 0; m < numMels; ++m)
        for (Eigen::SparseMatrix<float, Eigen::RowMajor>::InnerIterator it(impl_->filtersT, m); it; ++it)
            mel.row(m).noalias() += it.value() * power.row(it.index());
    float* end = out + std::size_t(frames) * numMels;
    for (float* v = out; v != end; ++v) *v = 4.3429446f * std::log(std::max(*v, 1e-10f));
}

} // namespace vessa
