// The tensor layer's kernels against plain loops, and the 4-bit packed layout.
#include "Services/Glap/Tensor/Ops.h"
#include "Services/Glap/Tensor/Quantized.h"
#include "Services/Glap/Tensor/QuantizedProduct.h"
#include "Services/Glap/Tensor/Safetensors.h"
#include "tools/GlapTestWeights.h"

#include <cblas.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace vessa::glap;

namespace {

// Compares the tensor kernels with slow, plain loops in double and pins the 4-bit layout with
// hand-packed words. Random inputs come from fixed seeds, so a failure repeats. For the fused
// product, randomLayer builds a packed layer, denseProduct works out the expected values from its
// dequantised weights, and fused runs the kernel into a prefilled buffer. Tolerances are used
// where a kernel may round differently from the loops, and memcmp where a value must not depend on
// its position, the batch or the thread count. The fused tests skip themselves on processors
// without the needed instructions.
std::vector<float> randomVector(std::size_t n, std::uint32_t seed, float sigma = 1.0f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, sigma);
    std::vector<float> v(n);
    for (float& x : v) x = normal(rng);
    return v;
}

// A layer in → outs with random words; scales and biases are multiples of 1/512, exact in both
// 16-bit formats, so a layer reading them from 16-bit values holds the very same weights.
QuantizedLinear randomLayer(std::size_t in, std::size_t outs, std::uint32_t seed) {
    // The constructor takes the inputs first, but the weight matrix has one row per output: outs
    // rows of in elements, with a scale and a bias for each 64 elements of a row.
    QuantizedLinear layer(in, outs);
    std::mt19937 rng(seed);
    // A 32-bit word holds eight 4-bit elements, so raw generator output spreads them over the full
    // range 0 to 15.
    for (auto& word : layer.weight.packed) word = rng();
    for (std::size_t i = 0; i < layer.weight.scales.size(); ++i) {
        layer.weight.scales[i] = float(1 + rng() % 8) / 512.0f;
        // A draw of 0 gives -0.0f, not 0.0f, so the 16-bit conversions further down also meet a
        // signed zero.
        layer.weight.biases[i] = -float(rng() % 32) / 512.0f;
    }
    // Runs from -32/16 = -2 to 31/16 = 1.9375. The cast to int comes before the subtraction
    // because rng() is unsigned: 5 - 32 would wrap to a huge number.
    for (auto& b : layer.bias) b = float(int(rng() % 64) - 32) / 16.0f;
    return layer;
}

// x [m, in] · each layer's dequantised weight, side by side in rows ldo apart, in double.
std::vector<double> denseProduct(const std::vector<const QuantizedLinear*>& layers, const std::vector<float>& x,
                                 std::size_t m, std::size_t ldo) {
    // When ldo is wider than the layers together, the spare columns stay 0.0 here, so a caller
    // must not compare them with the kernel's output.
    std::vector<double> out(m * ldo, 0.0);
    std::size_t column = 0;
    for (const QuantizedLinear* layer : layers) {
        // The layers share one x, so they must take the same number of inputs; otherwise r * in
        // would point into the wrong row.
        const std::size_t in = layer->inFeatures(), outs = layer->outFeatures();
        std::vector<float> dense(outs * in);
        layer->weight.dequantizeAll(dense.data());
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t o = 0; o < outs; ++o) {
                double s = layer->bias[o];
                // The product of two floats is exact in double, so only the additions round.
                for (std::size_t i = 0; i < in; ++i) s += double(x[r * in + i]) * dense[o * in + i];
                out[r * ldo + column + o] = s;
            }
        // The next layer starts right after this one's outputs: widths 32, 48 and 16 start at
        // columns 0, 32 and 80.
        column += outs;
    }
    return out;
}

std::vector<float> fused(const std::vector<const QuantizedLinear*>& layers, const float* x, std::size_t m, std::size_t ldo,
                         float fill = 0.0f) {
    // The fill shows what the kernel wrote: an element it leaves alone still holds this value
    // afterwards.
    std::vector<float> out(m * ldo, fill);
    quantizedProduct(layers, x, m, out.data(), ldo);
    return out;
}

} // namespace

TEST(Tensor, LinearIsXTimesWTransposedPlusBias) {
    const std::size_t m = 5, k = 7, n = 3;
    const auto x = randomVector(m * k, 1), w = randomVector(n * k, 2), b = randomVector(n, 3);
    std::vector<float> out(m * n);
    // The weight is stored one output after another, so output c is the dot product of a row of x
    // with row c of w. That is the transpose in the test's name.
    linearForward(x.data(), m, k, w.data(), b.data(), n, out.data());
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t c = 0; c < n; ++c) {
            double s = b[c];
            for (std::size_t i = 0; i < k; ++i) s += double(x[r * k + i]) * w[c * k + i];
            EXPECT_NEAR(out[r * n + c], s, 1e-5);
        }
}

TEST(Tensor, LayerNormGeluAndSoftmax) {
    std::vector<float> x{1, 2, 3, 4, -4, -3, -2, -1};
    const std::vector<float> w{1, 2, 1, 1}, b{0, 0, 1, 0};
    // Works in place on two rows of four. Both have deviations -1.5, -0.5, 0.5 and 1.5 from their
    // means, 2.5 and -2.5, so one variance serves both: (2.25 + 0.25 + 0.25 + 2.25) / 4 = 1.25.
    // The divisor is the row length, not one less.
    layerNorm(x.data(), 2, 4, w.data(), b.data(), 1e-5f);
    const double inv = 1.0 / std::sqrt(1.25 + 1e-5);
    EXPECT_NEAR(x[0], -1.5 * inv, 1e-6);
    EXPECT_NEAR(x[1], 2 * -0.5 * inv, 1e-6);
    EXPECT_NEAR(x[2], 0.5 * inv + 1, 1e-6);
    EXPECT_NEAR(x[4], -1.5 * inv, 1e-6);

    std::vector<float> g{-3, -1, 0, 0.5f, 2};
    geluErf(g.data(), g.size());
    for (const auto& [in, out] : std::vector<std::pair<double, float>>{{-3, g[0]}, {-1, g[1]}, {0, g[2]}, {0.5, g[3]}, {2, g[4]}})
        EXPECT_NEAR(out, 0.5 * in * (1 + std::erf(in / std::sqrt(2.0))), 1e-6);

    // The exponentials are 1 and 3, hence 1/4 and 3/4. The one of -1e9 underflows to zero, which
    // is why the third weight can be compared exactly.
    std::vector<float> s{0, std::log(3.0f), -1e9f};
    softmaxRows(s.data(), 1, 3);
    EXPECT_NEAR(s[0], 0.25, 1e-6);
    EXPECT_NEAR(s[1], 0.75, 1e-6);
    EXPECT_EQ(s[2], 0.0f); // a masked key weighs exactly nothing
}

// GELU's erf is computed on packets: every value must give the same bytes wherever it lies and
// however long the buffer is (a window alone and in a batch), and stay close to the exact formula.
TEST(Tensor, GeluGivesTheSameBytesAnywhereAndStaysNearTheExactFormula) {
    std::vector<float> values;
    for (double v = -9; v <= 9; v += 0.0037) values.push_back(float(v));
    // Adds what the even steps above do not hit: both signed zeros, values next to zero, and
    // values far out where the result is practically x or 0.
    values.insert(values.end(), {0.0f, -0.0f, 1e-30f, -1e-30f, 40.0f, -40.0f});
    std::vector<float> whole = values;
    geluErf(whole.data(), whole.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double exact = 0.5 * double(values[i]) * (1 + std::erf(double(values[i]) / std::sqrt(2.0)));
        // The bound is absolute up to |x| = 1 and grows with |x| beyond, as the result itself
        // does: 4e-7 at 0.5 but 1.6e-5 at 40.
        EXPECT_NEAR(whole[i], exact, 4e-7 * std::max(1.0, std::fabs(double(values[i])))) << values[i];
    }
    // One at a time, and from every offset of a packet with odd lengths: the same bytes.
    for (std::size_t i = 0; i < values.size(); i += 97) {
        float one = values[i];
        geluErf(&one, 1);
        // A float comparison would accept 0.0f for -0.0f; memcmp does not.
        EXPECT_EQ(std::memcmp(&one, &whole[i], sizeof(float)), 0) << values[i];
    }
    for (std::size_t offset = 1; offset < 9; ++offset) {
        // Offsets 1 to 8 move a value through the lanes of a packet of up to eight floats, and the
        // odd length 301 leaves a remainder for packets of 2, 4 or 8.
        std::vector<float> part(values.begin() + std::ptrdiff_t(offset), values.begin() + std::ptrdiff_t(offset + 301));
        geluErf(part.data(), part.size());
        EXPECT_EQ(std::memcmp(part.data(), whole.data() + offset, part.size() * sizeof(float)), 0) << offset;
    }
    // Large enough to run on the threads, split into blocks: still the same bytes.
    std::vector<float> big;
    while (big.size() < (std::size_t(1) << 17) + 5) big.insert(big.end(), values.begin(), values.end());
    // Whole copies were appended until the size was reached, so the excess is cut off to get an
    // odd length that does not divide evenly into packets.
    big.resize((std::size_t(1) << 17) + 5);
    std::vector<float> expected = big;
    // One call per value involves no splitting, which makes this the reference for the threaded
    // run.
    for (float& v : expected) geluErf(&v, 1);
    geluErf(big.data(), big.size());
    EXPECT_EQ(std::memcmp(big.data(), expected.data(), big.size() * sizeof(float)), 0);
}

TEST(Tensor, AttentionPerHeadMatchesPlainLoops) {
    // Two sequences of five tokens, with three heads of four elements: dim is 12 and there are 10
    // rows.
    const AttentionShape shape{2, 5, 3, 4, 0.5f};
    const std::size_t dim = shape.heads * shape.headDim, rows = shape.batch * shape.seq;
    // Each row of 3 * 12 = 36 floats holds query, key and value side by side. The three pointers
    // passed below start 0, 12 and 24 floats in and share the stride 36.
    const auto qkv = randomVector(rows * 3 * dim, 7);
    std::vector<float> mask(rows, 0.0f);
    // The mask has one entry per key, added to that key's score for every query and head of its
    // sequence. Here the index is 1 * 5 + 4 = 9.
    mask[1 * shape.seq + 4] = -1e9f; // sequence 1's last key is padding
    std::vector<float> out(rows * dim);
    multiHeadAttention(shape, qkv.data(), 3 * dim, qkv.data() + dim, 3 * dim, qkv.data() + 2 * dim, 3 * dim, mask.data(),
                       out.data(), dim);
    for (std::size_t b = 0; b < shape.batch; ++b)
        for (std::size_t h = 0; h < shape.heads; ++h)
            for (std::size_t i = 0; i < shape.seq; ++i) {
                std::vector<double> p(shape.seq);
                double top = -1e300, sum = 0;
                for (std::size_t j = 0; j < shape.seq; ++j) {
                    double dot = 0;
                    for (std::size_t e = 0; e < shape.headDim; ++e)
                        dot += double(qkv[(b * shape.seq + i) * 3 * dim + h * 4 + e]) *
                               qkv[(b * shape.seq + j) * 3 * dim + dim + h * 4 + e];
                    p[j] = dot * shape.scale + mask[b * shape.seq + j];
                    top = std::max(top, p[j]);
                }
                // Subtracting the largest score keeps the exponent at or below 0, so exp cannot
                // overflow. The loop replaces scores by unnormalised weights and sums them in one
                // pass; the division by sum follows below.
                for (auto& z : p) sum += (z = std::exp(z - top));
                for (std::size_t e = 0; e < shape.headDim; ++e) {
                    double o = 0;
                    for (std::size_t j = 0; j < shape.seq; ++j)
                        o += p[j] / sum * qkv[(b * shape.seq + j) * 3 * dim + 2 * dim + h * 4 + e];
                    // Heads lie side by side in the output row: element e of head h is at h * 4 +
                    // e.
                    EXPECT_NEAR(out[(b * shape.seq + i) * dim + h * 4 + e], o, 1e-5);
                }
            }
}

// Checks the linked library, not a kernel. A sequential build returns 0 and a pthreads build 1;
// the latter brings its own threads, which would compete with the OpenMP ones.
TEST(Tensor, OpenBlasIsTheOpenMpBuild) {
    // 2 = OpenMP: GEMMs inside our parallel loops then run on the calling thread.
    EXPECT_EQ(openblas_get_parallel(), 2);
}

TEST(Quant4, HandPackedGroupFollowsTheNibbleOrder) {
    // One row of 64 elements is a single group: eight words, one scale and one bias.
    QuantizedMatrix m(1, 64);
    // Element k sits in word k/8 at bits 4·(k%8), low nibble first.
    m.packed = {0x76543210u, 0xFEDCBA98u, 0, 0, 0, 0, 0, 0x0000000Fu};
    // An element decodes to scale * q + bias, so q = 3 gives 0.5 * 3 - 1 = 0.5.
    m.scales = {0.5f};
    m.biases = {-1.0f};
    std::vector<float> row(64);
    m.dequantizeRow(0, row.data());
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(row[k], 0.5f * float(k) - 1.0f) << k;
    // Words 2 to 6 are zero, and a zero nibble decodes to the bias, not to 0.
    for (int k = 16; k < 56; ++k) EXPECT_FLOAT_EQ(row[k], -1.0f) << k;
    // Element 56 is the low nibble of word 7, since 56 / 8 = 7 and 56 % 8 = 0. It is the only one
    // set there: 0.5 * 15 - 1 = 6.5.
    EXPECT_FLOAT_EQ(row[56], 0.5f * 15 - 1.0f);
    EXPECT_FLOAT_EQ(row[57], -1.0f);
}

TEST(Quant4, GroupsHaveTheirOwnScaleAndBias) {
    QuantizedMatrix m(2, 128);
    std::fill(m.packed.begin(), m.packed.end(), 0x11111111u); // q = 1 everywhere
    // Groups are numbered along a row first, then down, so column c of row r uses entry r * 2 + c
    // / 64. Element 128 opens row 1 and uses entry 2: 3 * 1 + 20 = 23.
    m.scales = {1, 2, 3, 4};
    m.biases = {0, 10, 20, 30};
    std::vector<float> all(2 * 128);
    m.dequantizeAll(all.data());
    EXPECT_EQ(all[0], 1.0f);
    EXPECT_EQ(all[64], 12.0f);
    EXPECT_EQ(all[128], 23.0f);
    EXPECT_EQ(all[255], 34.0f);
}

TEST(Quant4, WriterQuantisationRoundTripsWithinHalfAStep) {
    const auto w = randomVector(3 * 128, 11, 0.02f);
    // A row of 128 elements takes 128 / 8 = 16 words and 128 / 64 = 2 scales and biases, which
    // gives the strides in the loop below.
    QuantizedMatrix m(3, 128);
    for (std::size_t r = 0; r < 3; ++r)
        quantizeRow(w.data() + r * 128, 128, m.packed.data() + r * 16, m.scales.data() + r * 2, m.biases.data() + r * 2);
    std::vector<float> back(w.size());
    m.dequantizeAll(back.data());
    for (std::size_t i = 0; i < w.size(); ++i) {
        // The flat index works because the row length is a multiple of 64, so no group spans two
        // rows: i = 200 is column 72 of row 1, entry 200 / 64 = 3.
        const float scale = m.scales[i / 64];
        // Rounding to the nearest level costs at most half a step; the other terms leave a little
        // slack. A scale of 0.006 allows 0.003 + 0.00006 + 0.0002 = 0.00326.
        EXPECT_LE(std::abs(back[i] - w[i]), 0.5f * scale + 0.01f * scale + 2e-4f) << i;
    }
}

TEST(Quant4, LinearEqualsTheDequantisedProductForFewAndManyRows) {
    // 70 outputs: one full block of 64 rows and a partial one on the few-rows path.
    const std::size_t in = 128, outs = 70;
    QuantizedLinear layer(in, outs);
    std::mt19937 rng(5);
    for (auto& word : layer.weight.packed) word = rng();
    for (std::size_t i = 0; i < layer.weight.scales.size(); ++i) {
        // Scales cycle through 0.01, 0.02 and 0.03, so neighbouring groups always differ and
        // reading the wrong one changes the result.
        layer.weight.scales[i] = 0.01f * float(1 + i % 3);
        layer.weight.biases[i] = -0.05f + 0.01f * float(i % 7);
    }
    for (std::size_t o = 0; o < outs; ++o) layer.bias[o] = float(o) * 0.1f;
    std::vector<float> dense(outs * in);
    layer.weight.dequantizeAll(dense.data());
    // Two rows stay on the few-rows path, the other count lies beyond kWholeLayerRows; both must
    // agree with the same dense weights.
    for (const std::size_t m : {std::size_t(2), QuantizedLinear::kWholeLayerRows + 2}) {
        const auto x = randomVector(m * in, 9);
        std::vector<float> out(m * outs);
        vessa::glap::Scratch scratch;
        layer.forward(x.data(), m, out.data(), scratch);
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t o = 0; o < outs; ++o) {
                double s = layer.bias[o];
                for (std::size_t i = 0; i < in; ++i) s += double(x[r * in + i]) * dense[o * in + i];
                ASSERT_NEAR(out[r * outs + o], s, 1e-4) << m << " rows, " << r << ", " << o;
            }
    }
}

TEST(Quant4, EmbeddingLooksUpRowsAndRejectsIdsOutsideTheTable) {
    QuantizedEmbedding table(4, 64);
    for (std::size_t r = 0; r < 4; ++r) {
        // Row r is filled with the nibble 2r, so row 3 holds 0x66666666 and decodes to 6 * 1 + 0.5
        // = 6.5, while row 1 gives 2.5.
        std::fill_n(table.table.packed.begin() + std::ptrdiff_t(r * 8), 8, 0x22222222u * std::uint32_t(r));
        table.table.scales[r] = 1.0f;
        table.table.biases[r] = 0.5f;
    }
    std::vector<float> out(2 * 64);
    const std::vector<std::int32_t> ids{3, 1};
    ASSERT_TRUE(table.lookup(ids, out.data()));
    EXPECT_EQ(out[0], 6.5f);
    EXPECT_EQ(out[64], 2.5f);
    // 4 is the first id past the four rows, -1 lies below the table and 256206 far above it.
    for (const std::int32_t bad : {4, -1, 256206}) {
        const std::vector<std::int32_t> one{bad};
        const auto result = table.lookup(one, out.data());
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().kind(), vessa::VessaError::Kind::invalidArgument);
    }
}

TEST(Quant4, FusedProductEqualsTheDequantisedProductForEveryShape) {
    if (!quantizedProductAvailable()) GTEST_SKIP() << "no AVX2/FMA/F16C on this processor";
    struct Case {
        std::size_t m, in;
        std::vector<std::size_t> outs;
        std::size_t ldo; // 0: the layers' summed width
    };
    const std::vector<Case> cases{
        {1, 64, {16}, 0},            // one row, one group shallower than a dequantised slice
        {7, 320, {70}, 0},           // a tile of 6 and one row; a slice and a group; a last panel of 6
        {13, 512, {32, 48, 16}, 101}, // three layers side by side, columns past them left alone
        {54, 1024, {80}, 0},         // a three-prompt query's rows
    };
    for (const auto& c : cases) {
        std::vector<QuantizedLinear> owned;
        // A different seed per layer gives different weights, so layers written in the wrong order
        // would show.
        for (std::size_t j = 0; j < c.outs.size(); ++j) owned.push_back(randomLayer(c.in, c.outs[j], std::uint32_t(20 + j)));
        std::vector<const QuantizedLinear*> layers;
        std::size_t width = 0;
        // Pointers are taken only once owned is complete: a push_back that reallocates would leave
        // earlier ones dangling.
        for (const auto& l : owned) layers.push_back(&l), width += l.outFeatures();
        ASSERT_TRUE(quantizedProductFits(layers));
        const std::size_t ldo = c.ldo ? c.ldo : width;
        const auto x = randomVector(c.m * c.in, 9);
        // In the case with ldo 101 the layers fill 32 + 48 + 16 = 96 columns, so columns 96 to 100
        // must still hold -7.
        const auto got = fused(layers, x.data(), c.m, ldo, -7.0f);
        const auto expected = denseProduct(layers, x, c.m, ldo);
        for (std::size_t r = 0; r < c.m; ++r)
            for (std::size_t o = 0; o < ldo; ++o) {
                const std::size_t i = r * ldo + o;
                // Spare columns are held to the fill, the others to the dense product. That
                // tolerance grows with the square root of the inputs, as accumulated rounding
                // tends to: 1024 inputs allow 2e-5 * 32 = 6.4e-4, times 1 + |expected|.
                if (o >= width) ASSERT_EQ(got[i], -7.0f) << "a column past the layers was written, row " << r << ", " << o;
                else ASSERT_NEAR(got[i], expected[i], 2e-5 * std::sqrt(double(c.in)) * (1 + std::abs(expected[i])))
                         << c.m << " x " << c.in << ", row " << r << ", output " << o;
            }
    }
}

// The text tower embeds a prompt alone or beside others, on whatever threads OpenMP gives it: the
// vector must not depend on either.
TEST(Quant4, FusedProductGivesARowTheSameBytesAloneInABatchAndOnAnyThreadCount) {
    if (!quantizedProductAvailable()) GTEST_SKIP() << "no AVX2/FMA/F16C on this processor";
    // 13 rows are two tiles of 6 and a single row, so most rows are computed in a tile within the
    // batch but by themselves in the loop below.
    const std::size_t m = 13, in = 576, outs = 144;
    const auto layer = randomLayer(in, outs, 31);
    const std::vector<const QuantizedLinear*> layers{&layer};
    const auto x = randomVector(m * in, 10);
    const auto batch = fused(layers, x.data(), m, outs);
    for (std::size_t r = 0; r < m; ++r) {
        const auto alone = fused(layers, x.data() + r * in, 1, outs);
        ASSERT_EQ(std::memcmp(alone.data(), batch.data() + r * outs, outs * sizeof(float)), 0) << "row " << r;
    }
    const int threads = omp_get_max_threads();
    for (const int t : {1, 3}) {
        omp_set_num_threads(t);
        const auto again = fused(layers, x.data(), m, outs);
        // EXPECT, not ASSERT: a fatal failure would return before the thread count is restored,
        // and later tests in the process would run with the changed one.
        EXPECT_EQ(std::memcmp(again.data(), batch.data(), batch.size() * sizeof(float)), 0) << t << " threads";
    }
    omp_set_num_threads(threads);
}

// Scales and biases read in place as IEEE halves or bfloat16 give the bytes of the same values in
// fp32, on full panels and on a last panel of 6 rows.
TEST(Quant4, FusedProductReadsSixteenBitScalesAndBiasesInPlace) {
    if (!quantizedProductAvailable()) GTEST_SKIP() << "no AVX2/FMA/F16C on this processor";
    const std::size_t m = 5, in = 256, outs = 70;
    const auto plain = randomLayer(in, outs, 41);
    const auto x = randomVector(m * in, 12);
    const auto expected = fused({&plain}, x.data(), m, outs);
    // Exact conversions of these normal values: the top 16 bits (bfloat16), or the half layout.
    const auto bfloat = [](float v) { return std::uint16_t(std::bit_cast<std::uint32_t>(v) >> 16); };
    // Rebiases the exponent from 127 to 15 and keeps the top 10 mantissa bits. For 3/512 = 1.5 *
    // 2^-8 the exponent field 119 becomes 7 and the mantissa 0x200, giving 0x1E00. Dropping the
    // lower bits loses nothing for these values.
    const auto half = [](float v) {
        const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
        // Zero has an exponent field of 0, which the rebiasing would turn into garbage, so only
        // its sign is carried over: -0.0f becomes 0x8000.
        if ((b & 0x7FFFFFFFu) == 0) return std::uint16_t(b >> 16);
        return std::uint16_t(((b >> 16) & 0x8000u) | ((((b >> 23) & 0xFFu) - 127 + 15) << 10) | ((b >> 13) & 0x3FFu));
    };
    for (const bool isBfloat : {false, true}) {
        std::vector<std::uint16_t> scales, biases;
        for (const float v : plain.weight.scales) scales.push_back(isBfloat ? bfloat(v) : half(v));
        for (const float v : plain.weight.biases) biases.push_back(isBfloat ? bfloat(v) : half(v));
        for (std::size_t i = 0; i < scales.size(); ++i) {
            const auto back = [&](std::uint16_t b) { return isBfloat ? bfloat16ToFloat(b) : halfToFloat(b); };
            // Proves the conversions lossless first, so that a mismatch in the product below
            // points to the kernel.
            ASSERT_EQ(back(scales[i]), plain.weight.scales[i]);
            ASSERT_EQ(back(biases[i]), plain.weight.biases[i]);
        }
        QuantizedLinear mapped = plain;
        mapped.weight.scales.assign(mapped.weight.scales.size(), 99.0f); // must not be read
        mapped.weight.biases.assign(mapped.weight.biases.size(), 99.0f);
        // The layer gets bare pointers into the two vectors, so these must stay alive and keep
        // their size until fused returns.
        mapped.weight.mappedScales = {scales.data(), isBfloat};
        mapped.weight.mappedBiases = {biases.data(), isBfloat};
        const auto got = fused({&mapped}, x.data(), m, outs);
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << (isBfloat ? "bfloat16" : "half");
    }
}
