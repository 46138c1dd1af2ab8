// Weight files: key conversion, damaged headers, dtype and shape checks, and equal parameters
// from the different spellings (F16/BF16/F32 scales, snake or camel case keys).
#include "Services/Glap/GlapAudioModel.h"
#include "Services/Glap/GlapTextModel.h"
#include "Services/Glap/Tensor/Safetensors.h"
#include "tests/Services/Glap/GlapTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <optional>
#include <sys/stat.h>

using namespace vessa;
using namespace vessa::glap;
using vessa::testing::TempDir;

namespace {

// Builds a file from an 8-byte header length, the JSON header and the tensor data. Nothing is
// checked, so tests can pass a header that is broken or disagrees with the data. lengthOverride
// replaces just the stored length, and an override of 0 really is stored as 0.
void writeRaw(const std::filesystem::path& path, const std::string& header, const std::vector<std::uint8_t>& data,
              std::optional<std::uint64_t> lengthOverride = std::nullopt) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::uint64_t length = lengthOverride.value_or(header.size());
    out.write(reinterpret_cast<const char*>(&length), 8);
    out << header;
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Loads the file into a fresh tiny tower and returns one 1024-value row per window, one after
// another. Two windows of 1001 frames take 2 × 64 × 1001 = 128128 features and give 2048 values.
std::vector<float> embedAudio(const std::filesystem::path& file, const std::vector<float>& features, std::size_t windows,
                              std::size_t frames) {
    auto model = GlapAudioModel::load(file, AudioModelConfig::tiny());
    EXPECT_TRUE(model) << (model ? "" : model.error().description());
    std::vector<float> out(windows * 1024);
    EXPECT_TRUE((*model)->forward(features.data(), windows, 64, frames, out.data()));
    return out;
}

// Embeds one fixed sequence, so that results from different files can be compared directly. The
// mask's two 1s line up with the zero ids at the end.
std::vector<float> embedText(const std::filesystem::path& file) {
    auto model = GlapTextModel::load(file, TextModelConfig::tiny());
    EXPECT_TRUE(model) << (model ? "" : model.error().description());
    const std::vector<std::int32_t> ids{256047, 10, 200, 77, 3, 0, 0};
    const std::vector<std::uint8_t> mask{0, 0, 0, 0, 0, 1, 1};
    std::vector<float> out(1024);
    EXPECT_TRUE((*model)->forward(ids.data(), mask.data(), 1, ids.size(), out.data()));
    return out;
}

} // namespace

// Each part between dots is converted on its own. Splitting a__b_ at underscores gives a, nothing,
// b, nothing; the empty pieces go and b gets a capital, hence aB. In _lead the first piece kept is
// lead, so it stays lower case. First pieces are not lowered, which leaves timePosEmbed as it is.
TEST(KeyConversion, SnakeCaseComponentsBecomeLowerCamelCase) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"blocks.0.attn.qkv.weight", "blocks.0.attn.qkv.weight"},
        {"time_pos_embed", "timePosEmbed"},
        {"audio_proj_fc2", "audioProjFc2"},
        {"audio_encoder.init_bn.running_mean", "audioEncoder.initBn.runningMean"},
        {"audio_proj_fc1.scales", "audioProjFc1.scales"},
        {"text_encoder.layers.3.self_attn_layer_norm.bias", "textEncoder.layers.3.selfAttnLayerNorm.bias"},
        {"text_encoder.pos_encoder.freqs", "textEncoder.posEncoder.freqs"},
        {"audioEncoder.timePosEmbed", "audioEncoder.timePosEmbed"}, // camel case stays as it is
        {"a__b_", "aB"},                                            // empty parts are dropped
        {"x_RUNNING_VAR", "xRunningVar"},                           // further parts: first upper, rest lower
        {"_lead.ok", "lead.ok"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(convertWeightKey(in), out) << in;
}

// Both spellings use seed 4, so the outputs should differ only if a key misses its tensor. Such a
// parameter would keep its initial value, which gives a warning and not a failed load, so the
// outputs have to be compared.
TEST(KeyConversion, SnakeAndCamelCaseFilesGiveEqualOutput) {
    TempDir dir;
    const auto features = vessa::testing::randomFeatures(2, 1001, 3);
    using vessa::testing::writeTinyWeights;
    const auto camel = embedAudio(writeTinyWeights(dir / "a.safetensors", StandInTower::audio, 4), features, 2, 1001);
    const auto snake =
        embedAudio(writeTinyWeights(dir / "a_snake.safetensors", StandInTower::audio, 4, true), features, 2, 1001);
    EXPECT_EQ(camel, snake);
    EXPECT_EQ(embedText(writeTinyWeights(dir / "t.safetensors", StandInTower::text, 4)),
              embedText(writeTinyWeights(dir / "t_snake.safetensors", StandInTower::text, 4, true)));
}

TEST(Safetensors, F16BF16AndF32ScalesGiveEqualParameters) {
    TempDir dir;
    const auto features = vessa::testing::randomFeatures(1, 1001, 5);
    std::vector<std::vector<float>> audio, text;
    for (const auto type : {ScaleType::f16, ScaleType::bf16, ScaleType::f32}) {
        const std::string tag = std::to_string(int(type));
        audio.push_back(embedAudio(
            vessa::testing::writeTinyWeights(dir / ("a" + tag), StandInTower::audio, 2, false, type), features, 1, 1001));
        text.push_back(embedText(vessa::testing::writeTinyWeights(dir / ("t" + tag), StandInTower::text, 2, false, type)));
    }
    EXPECT_EQ(audio[0], audio[1]);
    EXPECT_EQ(audio[0], audio[2]);
    EXPECT_EQ(text[0], text[1]);
    EXPECT_EQ(text[0], text[2]);
}

TEST(Safetensors, HalfAndBfloatDecoding) {
    // A half has 1 sign, 5 exponent (bias 15) and 10 mantissa bits. 0x3C00 has exponent field 15,
    // so 2^0 = 1; 0xC000 sets the sign and field 16, so -2.
    EXPECT_EQ(halfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(halfToFloat(0xC000), -2.0f);
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24)); // smallest subnormal
    // Largest finite half: exponent field 30 and mantissa 1023 give 2^15 × (1 + 1023/1024) =
    // 65504. In the next two values the field is all ones: infinity with a zero mantissa, NaN with
    // any other.
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    // A bfloat16 is the upper half of a 32-bit float: 0xC040 stands for 0xC0400000, which is -1.5
    // × 2 = -3.
    EXPECT_EQ(bfloat16ToFloat(0x3F80), 1.0f);
    EXPECT_EQ(bfloat16ToFloat(0xC040), -3.0f);
}

TEST(Safetensors, DamagedFilesAreRejectedWithTheirName) {
    TempDir dir;
    // This header is 54 bytes, so the valid file has 8 + 54 + 8 = 70. The one-past-the-end case
    // stores 54 + 9 = 63 as the length, which would put the header's end at byte 71.
    const std::string ok = R"({"x":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})";
    const std::vector<std::uint8_t> eight(8, 0);
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // In the shape cases, [4] asks for 16 bytes where 8 exist, and [3] needs 12 while its offsets
    // span 8. The FIFO has no writer, so a plain blocking open for reading would hang the test
    // instead of failing it.
    const std::vector<Case> cases{
        {"empty", [](auto& p) { std::ofstream(p, std::ios::binary); }},
        {"truncated", [](auto& p) { std::ofstream(p, std::ios::binary) << "abcd"; }},
        {"absurd header length", [&](auto& p) { writeRaw(p, ok, eight, std::uint64_t(1) << 62); }},
        {"header length one past the end", [&](auto& p) { writeRaw(p, ok, eight, ok.size() + 9); }},
        {"zero header length", [&](auto& p) { writeRaw(p, ok, eight, 0); }},
        {"broken JSON", [&](auto& p) { writeRaw(p, R"({"x":{"dtype":)", eight); }},
        {"JSON not an object", [&](auto& p) { writeRaw(p, "[1,2,3]", eight); }},
        {"entry not an object", [&](auto& p) { writeRaw(p, R"({"x":5})", eight); }},
        {"unknown dtype", [&](auto& p) { writeRaw(p, R"({"x":{"dtype":"F7","shape":[2],"data_offsets":[0,8]}})", eight); }},
        {"offsets past the end", [&](auto& p) { writeRaw(p, R"({"x":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})", eight); }},
        {"offsets reversed", [&](auto& p) { writeRaw(p, R"({"x":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})", eight); }},
        {"bytes not dtype times shape", [&](auto& p) { writeRaw(p, R"({"x":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", eight); }},
        {"overflowing shape", [&](auto& p) {
             // Each dimension is 2^62, so the element count of 2^124 does not fit in 64 bits.
             writeRaw(p, R"({"x":{"dtype":"F32","shape":[4611686018427387904,4611686018427387904],"data_offsets":[0,8]}})", eight);
         }},
        {"negative shape", [&](auto& p) { writeRaw(p, R"({"x":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", eight); }},
        {"directory", [](auto& p) { std::filesystem::create_directory(p); }},
        {"FIFO", [](auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto path = dir / ("case" + std::to_string(i) + ".safetensors");
        cases[i].make(path);
        const auto opened = SafetensorsFile::open(path);
        ASSERT_FALSE(opened) << cases[i].name;
        EXPECT_NE(opened.error().description().find(path.string()), std::string::npos)
            << cases[i].name << ": " << opened.error().description();
        // The model loader passes the same error on and keeps no model.
        EXPECT_FALSE(GlapAudioModel::load(path, AudioModelConfig::tiny())) << cases[i].name;
    }
    // The same header and data with the true length must open; without this, an open that refused
    // everything would pass all the cases above.
    writeRaw(dir / "good.safetensors", ok, eight);
    const auto good = SafetensorsFile::open(dir / "good.safetensors");
    ASSERT_TRUE(good);
    ASSERT_EQ(good->entries().size(), 1u);
    EXPECT_EQ(good->entries()[0].shape, (std::vector<std::int64_t>{2}));
}

TEST(Safetensors, NeededTensorOfWrongShapeOrDtypeNamesItAndBothShapes) {
    TempDir dir;
    const auto file = vessa::testing::writeTinyWeights(dir / "a.safetensors", StandInTower::audio);
    AudioModelConfig narrow = AudioModelConfig::tiny();
    // The file was written with the tiny settings, so [256, 8] is the stored shape and [128, 8]
    // the wanted one. The 8 counts 32-bit words of eight 4-bit values, so a row covers 64 inputs.
    narrow.mlpDim = 128;
    const auto loaded = GlapAudioModel::load(file, narrow);
    ASSERT_FALSE(loaded);
    const std::string text = loaded.error().description();
    EXPECT_NE(text.find("audioEncoder.blocks.0.mlp.fc1.weight"), std::string::npos) << text;
    EXPECT_NE(text.find("[256, 8]"), std::string::npos) << text;
    EXPECT_NE(text.find("[128, 8]"), std::string::npos) << text;

    // The packed weight stored as F32 (right shape, wrong dtype).
    nlohmann::json header;
    // F32 and U32 both take 4 bytes, so 1024 × 128 × 4 = 524288 bytes agree with the header and
    // the dtype is left for the model to reject. The other tensors can be left out because missing
    // ones do not fail a load.
    header["audioProjFc2.weight"] = {{"dtype", "F32"}, {"shape", {1024, 128}}, {"data_offsets", {0, 1024 * 128 * 4}}};
    writeRaw(dir / "dtype.safetensors", header.dump(), std::vector<std::uint8_t>(1024 * 128 * 4));
    const auto wrongType = GlapAudioModel::load(dir / "dtype.safetensors", AudioModelConfig::tiny());
    ASSERT_FALSE(wrongType);
    EXPECT_NE(wrongType.error().description().find("audioProjFc2.weight"), std::string::npos);
    EXPECT_NE(wrongType.error().description().find("U32"), std::string::npos);
}

TEST(Safetensors, MissingTensorsKeepFixedSeedValuesWithOneWarningAndUnknownKeysAreIgnored) {
    TempDir dir;
    nlohmann::json header;
    header["audioProjFc2.bias"] = {{"dtype", "F32"}, {"shape", {1024}}, {"data_offsets", {0, 4096}}};
    // The second tensor starts where the first ends: 1024 floats fill bytes 0 to 4095 and one I64
    // takes 4096 to 4103, hence 4104 data bytes.
    header["someOther.tensor"] = {{"dtype", "I64"}, {"shape", {1}}, {"data_offsets", {4096, 4104}}};
    writeRaw(dir / "partial.safetensors", header.dump(), std::vector<std::uint8_t>(4104));
    ::testing::internal::CaptureStdout();
    auto first = GlapAudioModel::load(dir / "partial.safetensors", AudioModelConfig::tiny());
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first) << first.error().description();
    EXPECT_NE(output.find("⚠️"), std::string::npos);
    EXPECT_NE(output.find("audioEncoder.patchEmbed.weight"), std::string::npos);
    EXPECT_EQ(output.find("audioProjFc2.bias,"), std::string::npos); // present, so not listed
    EXPECT_EQ(output.find("someOther"), std::string::npos);

    // The initial values are fixed: two loads embed alike.
    auto second = GlapAudioModel::load(dir / "partial.safetensors", AudioModelConfig::tiny());
    const auto features = vessa::testing::randomFeatures(1, 1001, 1);
    std::vector<float> a(1024), b(1024);
    ASSERT_TRUE((*first)->forward(features.data(), 1, 64, 1001, a.data()));
    ASSERT_TRUE((*second)->forward(features.data(), 1, 64, 1001, b.data()));
    EXPECT_EQ(a, b);
    // And they are the values a tower built without a file starts with (the file's one bias is
    // zero, as is that initial value): loading never skips what the file lacks.
    const GlapAudioModel unloaded(AudioModelConfig::tiny());
    std::vector<float> c(1024);
    ASSERT_TRUE(unloaded.forward(features.data(), 1, 64, 1001, c.data()));
    EXPECT_EQ(a, c);
}

namespace {

// kB of a line of /proc/self/status ("RssAnon:").
long statusKb(const char* key) {
    // RssAnon leaves out resident pages of a mapped file, which is what lets it reveal a private
    // copy. The key must include the colon, since stol parses what follows: blanks are skipped and
    // parsing stops before "kB". Without a matching line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// Bytes of the 4-bit layers' tensors: words (U32), scales and biases (16-bit floats).
std::uint64_t quantizedBytes(const std::filesystem::path& file) {
    auto opened = SafetensorsFile::open(file);
    std::uint64_t bytes = 0;
    // A plain .bias does not end in .biases, so unpacked layers' biases are not counted.
    for (const auto& entry : opened->entries())
        if (entry.dtype == DType::u32 || entry.name.ends_with(".scales") || entry.name.ends_with(".biases"))
            bytes += entry.bytes;
    return bytes;
}

} // namespace

// The 4-bit layers are read where they lie in the mapped file: loading adds no private copy of
// them (nor an fp32 one of their 16-bit scales), and the tower keeps working after the file is
// replaced (by a rename) or deleted.
TEST(Safetensors, FourBitWordsAreReadInPlaceFromTheMappedFile) {
    TempDir dir;
    const auto file = vessa::testing::writeTinyWeights(dir / "t.safetensors", StandInTower::text, 8);
    const auto quantized = quantizedBytes(file);
    ASSERT_GT(quantized, 9u << 20); // the tiny tower's 256206-row table alone is 9 MB
    // Running this before the baseline is taken means that heap memory it leaves resident is
    // already counted and does not look like growth.
    const auto before = embedText(file);

    const long anonBefore = statusKb("RssAnon:");
    auto model = GlapTextModel::load(file, TextModelConfig::tiny());
    ASSERT_TRUE(model) << model.error().description();
    const long grown = statusKb("RssAnon:") - anonBefore;
    // At the smallest size accepted above, 9437184 bytes, the limit is about 921 kB, whereas a
    // private copy would add 9216 kB.
    EXPECT_LT(double(grown) * 1024, 0.1 * double(quantized)) << grown << " kB for " << quantized << " bytes";

    // Seed 9 gives other weights, so a model that went back to the path would show it. The new
    // file is made beside the old one because writing straight to the path would change the very
    // file that is mapped; a rename moves only the name, and the old data stays until it is
    // unmapped.
    vessa::testing::writeTinyWeights(dir / "other.safetensors", StandInTower::text, 9);
    std::filesystem::rename(dir / "other.safetensors", file);
    const std::vector<std::int32_t> ids{256047, 10, 200, 77, 3, 0, 0};
    const std::vector<std::uint8_t> mask{0, 0, 0, 0, 0, 1, 1};
    std::vector<float> out(1024);
    ASSERT_TRUE((*model)->forward(ids.data(), mask.data(), 1, ids.size(), out.data()));
    EXPECT_EQ(out, before);
    // This deletes the replacement; the mapped file already lost its name at the rename.
    std::filesystem::remove(file);
    ASSERT_TRUE((*model)->forward(ids.data(), mask.data(), 1, ids.size(), out.data()));
    EXPECT_EQ(out, before);
}

// A writer that does not pad its header leaves the data unaligned: the words are then copied,
// with the same result.
TEST(Safetensors, UnalignedDataIsCopiedAndGivesTheSameVectors) {
    TempDir dir;
    const auto aligned = vessa::testing::writeTinyWeights(dir / "a.safetensors", StandInTower::audio, 3);
    std::ifstream in(aligned, std::ios::binary);
    std::uint64_t length = 0;
    in.read(reinterpret_cast<char*>(&length), 8);
    std::string header(length, '\0');
    in.read(header.data(), std::streamsize(length));
    // Reading goes on from where the header ended, so this takes the tensor data alone, and stream
    // buffer iterators skip no white space bytes.
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // JSON allows trailing white space: one more byte shifts every tensor off its alignment.
    const std::string shifted = header + std::string((8 + length) % 4 == 0 ? 1 : 4 - (8 + length) % 4 + 1, ' ');
    // The data start ends up at remainder 1 modulo 4 in either case: 104 gets 1 space and becomes
    // 105, 102 gets 3 and also becomes 105. data_offsets count from the end of the header, so they
    // stay right unchanged.
    ASSERT_NE((8 + shifted.size()) % 4, 0u);
    writeRaw(dir / "b.safetensors", shifted, data);

    const auto features = vessa::testing::randomFeatures(2, 1001, 4);
    EXPECT_EQ(embedAudio(aligned, features, 2, 1001), embedAudio(dir / "b.safetensors", features, 2, 1001));
}
