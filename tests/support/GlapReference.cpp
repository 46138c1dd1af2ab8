/*
 * Computes audio and text embeddings with plain loops over row-major double matrices, favouring
 * legible arithmetic over speed. The constructor must run first: it fills a name-to-tensor map
 * that both forwards only read, so one object can serve many calls. Each forward turns its input
 * into a token matrix, passes it through pre-norm transformer blocks built from the same linear,
 * layer norm and attention helpers, then averages the tokens into one vector. A shared two-layer
 * head projects that vector and scales it to unit length. A tensor name absent from the file ends
 * the call with an exception.
 */
#include "tests/support/GlapReference.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vessa::testing {

namespace {

using Matrix = std::vector<double>; // row-major

// Reinterprets the bits through the compiler's half type; widening to double is exact, so 0x3C00
// gives exactly 1.0.
double decodeHalf(std::uint16_t bits) {
    _Float16 h;
    std::memcpy(&h, &bits, 2);
    return double(h);
}

// A bfloat16 is the upper half of a 32-bit float, so shifting it up with zeros below is exact:
// 0x3F80 becomes 0x3F800000, which is 1.0.
double decodeBfloat(std::uint16_t bits) {
    const std::uint32_t wide = std::uint32_t(bits) << 16;
    float f;
    std::memcpy(&f, &wide, 4);
    return f;
}

// y[n, out] = x[n, in] · Wᵀ + b
Matrix linear(const Matrix& x, std::size_t n, std::size_t in, const Matrix& w, const Matrix& b, std::size_t out) {
    Matrix y(n * out);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t o = 0; o < out; ++o) {
            // Weights are stored [out, in], so row o holds everything output o needs. An empty
            // bias counts as zeros.
            double s = b.empty() ? 0.0 : b[o];
            for (std::size_t i = 0; i < in; ++i) s += x[r * in + i] * w[o * in + i];
            y[r * out + o] = s;
        }
    return y;
}

// Normalises each row in place, using the variance divided by d rather than d - 1. Since eps sits
// inside the root, a constant row comes out as b instead of dividing by zero.
void layerNorm(Matrix& x, std::size_t n, std::size_t d, const Matrix& w, const Matrix& b, double eps) {
    for (std::size_t r = 0; r < n; ++r) {
        double mean = 0, var = 0;
        for (std::size_t i = 0; i < d; ++i) mean += x[r * d + i];
        mean /= double(d);
        for (std::size_t i = 0; i < d; ++i) var += (x[r * d + i] - mean) * (x[r * d + i] - mean);
        var /= double(d);
        for (std::size_t i = 0; i < d; ++i) x[r * d + i] = (x[r * d + i] - mean) / std::sqrt(var + eps) * w[i] + b[i];
    }
}

// Full attention of one sequence: q, k, v [n, dim] with heads of dim/heads columns.
Matrix attention(const Matrix& q, const Matrix& k, const Matrix& v, std::size_t n, std::size_t dim, std::size_t heads,
                 const std::vector<double>& keyBias) {
    // Head h owns columns h·hd to h·hd + hd - 1: with dim 8 and 2 heads, head 1 uses columns 4 to
    // 7. dim must be a multiple of heads, or the leftover columns stay zero.
    const std::size_t hd = dim / heads;
    const double scale = 1.0 / std::sqrt(double(hd));
    Matrix out(n * dim, 0.0);
    std::vector<double> s(n);
    for (std::size_t h = 0; h < heads; ++h)
        for (std::size_t i = 0; i < n; ++i) {
            double top = -1e300;
            for (std::size_t j = 0; j < n; ++j) {
                double dot = 0;
                for (std::size_t e = 0; e < hd; ++e) dot += q[i * dim + h * hd + e] * k[j * dim + h * hd + e];
                s[j] = dot * scale + (keyBias.empty() ? 0.0 : keyBias[j]);
                top = std::max(top, s[j]);
            }
            double sum = 0;
            // Subtracting the row's largest score leaves the softmax unchanged but caps each
            // exponential at 1, so it cannot overflow. Scores 1000 and 999 become 1 and about
            // 0.368, giving weights of about 0.731 and 0.269.
            for (std::size_t j = 0; j < n; ++j) sum += (s[j] = std::exp(s[j] - top));
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t e = 0; e < hd; ++e) out[i * dim + h * hd + e] += s[j] / sum * v[j * dim + h * hd + e];
        }
    return out;
}

std::vector<double> head(const std::vector<double>& pooled, std::size_t dim, const GlapReference& ref,
                         const std::string& fc1, const std::string& fc2, std::size_t projDim) {
    Matrix h = linear(pooled, 1, dim, ref.tensor(fc1 + ".weight"), ref.tensor(fc1 + ".bias"), projDim);
    for (double& x : h) x = std::max(x, 0.0);
    Matrix o = linear(h, 1, projDim, ref.tensor(fc2 + ".weight"), ref.tensor(fc2 + ".bias"), projDim);
    double norm = 0;
    for (double x : o) norm += x * x;
    // The small term keeps an all-zero output at zero instead of turning it into NaN.
    norm = std::sqrt(norm) + 1e-12;
    for (double& x : o) x /= norm;
    return o;
}

} // namespace

// Reads the safetensors layout: an 8-byte header length, a JSON header, then the raw data. Packed
// weights are set aside and expanded in a second pass, because their scales and biases may come
// later in the header than the weights themselves.
GlapReference::GlapReference(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t length = 0;
    in.read(reinterpret_cast<char*>(&length), 8);
    std::string text(length, '\0');
    in.read(text.data(), std::streamsize(length));
    const auto header = nlohmann::json::parse(text);
    // The header's offsets count from the first byte after the JSON, which is where the stream now
    // stands.
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::vector<std::uint32_t>> packed;
    for (const auto& [name, info] : header.items()) {
        if (name == "__metadata__") continue;
        const std::string dtype = info["dtype"];
        const std::size_t begin = info["data_offsets"][0], end = info["data_offsets"][1];
        const char* p = data.data() + begin;
        if (dtype == "U32") {
            std::vector<std::uint32_t> words((end - begin) / 4);
            std::memcpy(words.data(), p, end - begin);
            packed[name] = std::move(words);
            continue;
        }
        std::vector<double> values;
        if (dtype == "F32") {
            for (std::size_t i = 0; i < (end - begin) / 4; ++i) {
                float f;
                std::memcpy(&f, p + 4 * i, 4);
                values.push_back(f);
            }
        } else {
            // Every type other than U32 and F32 is read as two-byte values, and as bfloat unless
            // it is F16.
            for (std::size_t i = 0; i < (end - begin) / 2; ++i) {
                std::uint16_t bits;
                std::memcpy(&bits, p + 2 * i, 2);
                values.push_back(dtype == "F16" ? decodeHalf(bits) : decodeBfloat(bits));
            }
        }
        tensors_[name] = std::move(values);
    }
    // w = scale·q + bias, element k of a row in word k/8 at bits 4·(k%8).
    for (auto& [name, words] : packed) {
        const std::string prefix = name.substr(0, name.size() - std::string(".weight").size());
        const auto& scales = tensors_.at(prefix + ".scales");
        const auto& biases = tensors_.at(prefix + ".biases");
        std::vector<double> w(words.size() * 8);
        for (std::size_t k = 0; k < w.size(); ++k) {
            // For k = 10 this takes word 1 and shifts by 8, so q is bits 8 to 11, a value from 0
            // to 15.
            const std::uint32_t q = (words[k / 8] >> (4 * (k % 8))) & 0xF;
            // Each run of 64 weights shares one scale and one bias; k = 130 uses entry 2. k runs
            // over the whole matrix, so row lengths must be multiples of 64 for groups to line up
            // with rows.
            w[k] = scales[k / 64] * double(q) + biases[k / 64];
        }
        tensors_[name] = std::move(w);
    }
}

// The reference points into the map and lasts as long as this object.
const std::vector<double>& GlapReference::tensor(const std::string& name) const {
    const auto found = tensors_.find(name);
    if (found == tensors_.end()) throw std::runtime_error("reference: no tensor " + name);
    return found->second;
}

std::vector<double> GlapReference::audio(const float* window, std::size_t frames, const glap::AudioModelConfig& c) const {
    const std::string e = "audioEncoder.";
    const std::size_t L = c.targetLength, mels = c.melBins, dim = c.dim;
    // Input longer than L is rounded up to whole chunks, while shorter input keeps its length.
    // With L = 1000, 2500 frames become 3000 and 800 stay 800.
    const std::size_t padded = (frames > L && frames % L) ? (frames / L + 1) * L : frames;
    Matrix x(mels * padded, 0.0);
    const auto &bw = tensor(e + "initBn.weight"), &bb = tensor(e + "initBn.bias"),
               &bm = tensor(e + "initBn.runningMean"), &bv = tensor(e + "initBn.runningVar");
    for (std::size_t m = 0; m < mels; ++m) {
        // Batch normalisation folded into one scale and one shift per mel band. Ignoring the
        // epsilon, weight 2, bias 1, mean 3 and variance 4 give s = 1 and shift -2, so 5 maps to
        // 3. Padding frames are not normalised and stay at zero.
        const double s = bw[m] / std::sqrt(bv[m] + 1e-5);
        for (std::size_t t = 0; t < frames; ++t) x[m * padded + t] = window[m * frames + t] * s + (bb[m] - bm[m] * s);
    }
    std::vector<double> pooled(dim, 0.0);
    std::size_t chunks = 0;
    for (std::size_t start = 0; start < padded; start += L, ++chunks) {
        const std::size_t tc = std::min(L, padded - start);
        // Patches do not overlap, and frames short of a full patch are dropped: 10 frames with
        // patches of 4 give 2. The subtraction is unsigned, so a chunk needs at least patchFrames
        // frames.
        const std::size_t P = (tc - c.patchFrames) / c.patchFrames + 1;
        const auto& pw = tensor(e + "patchEmbed.weight"); // [dim, mels, kw, 1]
        const auto& pb = tensor(e + "patchEmbed.bias");
        const auto& tp = tensor(e + "timePosEmbed");
        const auto& fp = tensor(e + "freqPosEmbed");
        Matrix tok(P * dim);
        for (std::size_t p = 0; p < P; ++p)
            for (std::size_t o = 0; o < dim; ++o) {
                double s = pb[o];
                for (std::size_t m = 0; m < mels; ++m)
                    for (std::size_t dt = 0; dt < c.patchFrames; ++dt)
                        s += pw[(o * mels + m) * c.patchFrames + dt] * x[m * padded + start + p * c.patchFrames + dt];
                // The kernel spans all mel bands, so a patch is one time step: the time embedding
                // varies with p and restarts in each chunk, while one frequency embedding serves
                // every token.
                tok[p * dim + o] = s + tp[p * dim + o] + fp[o];
            }
        for (std::size_t i = 0; i < c.blocks; ++i) {
            const std::string b = e + "blocks." + std::to_string(i) + ".";
            // Normalising a copy keeps tok untouched for the residual sum below.
            Matrix h = tok;
            layerNorm(h, P, dim, tensor(b + "norm1.weight"), tensor(b + "norm1.bias"), 1e-6);
            const Matrix qkv = linear(h, P, dim, tensor(b + "attn.qkv.weight"), tensor(b + "attn.qkv.bias"), 3 * dim);
            Matrix q(P * dim), k(P * dim), v(P * dim);
            for (std::size_t r = 0; r < P; ++r)
                for (std::size_t d = 0; d < dim; ++d) {
                    q[r * dim + d] = qkv[r * 3 * dim + d];
                    k[r * dim + d] = qkv[r * 3 * dim + dim + d];
                    v[r * dim + d] = qkv[r * 3 * dim + 2 * dim + d];
                }
            const Matrix a = attention(q, k, v, P, dim, c.heads, {});
            const Matrix pr = linear(a, P, dim, tensor(b + "attn.proj.weight"), tensor(b + "attn.proj.bias"), dim);
            for (std::size_t j = 0; j < tok.size(); ++j) tok[j] += pr[j];
            h = tok;
            layerNorm(h, P, dim, tensor(b + "norm2.weight"), tensor(b + "norm2.bias"), 1e-6);
            Matrix f = linear(h, P, dim, tensor(b + "mlp.fc1.weight"), tensor(b + "mlp.fc1.bias"), c.mlpDim);
            // The exact GELU through erf, not the tanh approximation: 1 maps to about 0.8413.
            for (double& z : f) z = 0.5 * z * (1.0 + std::erf(z / std::sqrt(2.0)));
            const Matrix f2 = linear(f, P, c.mlpDim, tensor(b + "mlp.fc2.weight"), tensor(b + "mlp.fc2.bias"), dim);
            for (std::size_t j = 0; j < tok.size(); ++j) tok[j] += f2[j];
        }
        layerNorm(tok, P, dim, tensor(e + "norm.weight"), tensor(e + "norm.bias"), 1e-6);
        for (std::size_t d = 0; d < dim; ++d) {
            double s = 0;
            for (std::size_t p = 0; p < P; ++p) s += tok[p * dim + d];
            pooled[d] += s / double(P);
        }
    }
    // Chunks can weigh equally because, whenever there are several, padding has made them all the
    // same length.
    for (double& z : pooled) z /= double(chunks);
    return head(pooled, dim, *this, "audioProjFc1", "audioProjFc2", c.projDim);
}

std::vector<double> GlapReference::text(const std::vector<std::int32_t>& ids, const std::vector<std::uint8_t>& mask,
                                        const glap::TextModelConfig& c) const {
    const std::string e = "textEncoder.";
    const std::size_t S = ids.size(), dim = c.dim, half = dim / 2;
    const auto& table = tensor(e + "embed.weight");
    Matrix x(S * dim);
    for (std::size_t s = 0; s < S; ++s) {
        // Positions start just past the padding index: with legacyPadIdx = 1 the first token gets
        // 2. Padding tokens are counted too.
        const double p = double(c.legacyPadIdx + 1 + s);
        for (std::size_t d = 0; d < dim; ++d) {
            const std::size_t i = d % half;
            const double omega = std::exp(-std::log(10000.0) * double(i) / double(half - 1));
            // A stored table wins over the computed one and is indexed by s directly, without the
            // padding offset. Otherwise the first half of the columns holds sines and the second
            // half cosines, with frequencies falling from 1 to 1/10000.
            const double pos = has(e + "posEncoder.freqs") ? tensor(e + "posEncoder.freqs")[s * dim + d]
                               : d < half                   ? std::sin(p * omega)
                                                            : std::cos(p * omega);
            x[s * dim + d] = table[std::size_t(ids[s]) * dim + d] * c.embedScale + pos;
        }
    }
    std::vector<double> keyBias(S);
    // The bias drives a padding key's weight to zero after the softmax. If every token is padding,
    // the shared offset cancels when the largest score is subtracted, so the weights stay finite.
    for (std::size_t s = 0; s < S; ++s) keyBias[s] = mask[s] ? -1e9 : 0.0;
    for (std::size_t j = 0; j < c.layers; ++j) {
        const std::string l = e + "layers." + std::to_string(j) + ".";
        Matrix h = x;
        layerNorm(h, S, dim, tensor(l + "selfAttnLayerNorm.weight"), tensor(l + "selfAttnLayerNorm.bias"), 1e-5);
        // Captures h by reference, so it must be called before h is reassigned for the
        // feed-forward half.
        const auto proj = [&](const std::string& n) {
            return linear(h, S, dim, tensor(l + "selfAttn." + n + ".weight"), tensor(l + "selfAttn." + n + ".bias"), dim);
        };
        const Matrix a = attention(proj("qProj"), proj("kProj"), proj("vProj"), S, dim, c.heads, keyBias);
        const Matrix o = linear(a, S, dim, tensor(l + "selfAttn.outputProj.weight"), tensor(l + "selfAttn.outputProj.bias"), dim);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += o[i];
        h = x;
        layerNorm(h, S, dim, tensor(l + "ffnLayerNorm.weight"), tensor(l + "ffnLayerNorm.bias"), 1e-5);
        Matrix f = linear(h, S, dim, tensor(l + "innerProj.weight"), tensor(l + "innerProj.bias"), c.ffnDim);
        for (double& z : f) z = std::max(z, 0.0);
        const Matrix f2 = linear(f, S, c.ffnDim, tensor(l + "outputProj.weight"), tensor(l + "outputProj.bias"), dim);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += f2[i];
    }
    layerNorm(x, S, dim, tensor(e + "layerNorm.weight"), tensor(e + "layerNorm.bias"), 1e-5);
    std::vector<double> pooled(dim, 0.0);
    double kept = 0;
    for (std::size_t s = 0; s < S; ++s) {
        if (mask[s]) continue;
        kept += 1;
        for (std::size_t d = 0; d < dim; ++d) pooled[d] += x[s * dim + d];
    }
    // The floor avoids 0/0 when every token is masked; the pooled vector is then all zeros.
    for (double& z : pooled) z /= std::max(kept, 1e-7);
    return head(pooled, dim, *this, "textProjFc1", "textProjFc2", c.projDim);
}

} // namespace vessa::testing
