// Mutations of three seed files run through read and write. Whatever the damage: read gives a
// value or a typed error and never changes the file; write fails leaving the file byte-identical
// with no temporary file, or gives a well-formed file that keeps every other chunk.
#include "MetadataTestSupport.h"

#include "Services/Metadata/BEXTFileCodec.h"

#include <gtest/gtest.h>

#include <random>

using namespace vessa;
using namespace vessa::test;
namespace codec = vessa::BEXTFileCodec;

namespace {

const BEXTContent kContent{"FUZZ description \xE2\x9C\x93", "originator", "reference"};

// Since 31 is odd, the pattern repeats only every 256 bytes, and the salt shifts it, so data taken
// from the wrong chunk or offset tends to show up in a comparison.
std::string payload(size_t n, int salt) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + salt) & 0xFF);
    return s;
}

struct Seed {
    std::string name;
    std::string bytes;
    std::vector<size_t> sizeFields; // offsets of every 32-bit size field
    std::vector<size_t> tagFields;  // offsets of four-character tags
};

// The literal offsets follow from the layout: the RIFF header takes 12 bytes and the fmt chunk 24,
// so the next chunk starts at 36 with its size at 40. Each seed is longer than 700 bytes, so the
// b.size() - 400 cut in mutations() cannot wrap below zero.
std::vector<Seed> seeds() {
    std::vector<Seed> out;
    {
        std::string body = fmtChunk() + chunk("data", payload(900, 1));
        out.push_back({"plain", riff(body), {4, 16, 40}, {0, 8, 12, 36}});
    }
    {
        std::string body = fmtChunk() + chunk("bext", bextData("old", "o", "r", payload(290, 2))) +
                           chunk("LIST", "INFOINAM\x05\0\0\0title\0") + chunk("odd ", payload(77, 3)) +
                           chunk("data", payload(700, 4));
        Seed s{"bext+LIST+odd", riff(body), {4, 16}, {0, 8, 12}};
        // The later chunks vary in length and padding, so their offsets come from walking the
        // finished bytes instead of being written out by hand.
        auto w = walk(s.bytes);
        for (const auto& c : w->chunks) {
            s.sizeFields.push_back(c.headerOffset + 4);
            s.tagFields.push_back(c.headerOffset);
        }
        // The walk lists fmt as well, so 16 now stands twice in sizeFields and 12 twice in
        // tagFields. One copy of each goes, or the same damage would run twice and a tag would be
        // swapped with itself.
        s.sizeFields.erase(s.sizeFields.begin() + 1); // fmt counted above
        s.tagFields.erase(s.tagFields.begin() + 3);
        out.push_back(std::move(s));
    }
    {
        std::string id3 = id3Tag(50);
        std::string body = fmtChunk() + chunk("data", payload(800, 5));
        // The ID3 header and its 50-byte body put RIFF at 60. Offset 6 is the tag's own size
        // field, so damage there changes where RIFF is expected to start.
        size_t r = id3.size();
        out.push_back({"ID3-prefixed", id3 + riff(body), {6, r + 4, r + 16, r + 40}, {0, r, r + 8, r + 12, r + 36}});
    }
    return out;
}

// An offset without four bytes left after it returns the input unchanged, and the length never
// changes.
std::string setLE32(std::string bytes, size_t at, uint32_t v) {
    if (at + 4 <= bytes.size()) bytes.replace(at, 4, le32(v));
    return bytes;
}

struct Mutation {
    std::string name;
    std::string bytes;
};

std::vector<Mutation> mutations() {
    std::vector<Mutation> out;
    for (const auto& seed : seeds()) {
        const std::string& b = seed.bytes;
        // Every length from 0 to 699 is tried, which ends the file inside each kind of header as
        // well as inside chunk data.
        for (size_t cut = 0; cut < std::min<size_t>(700, b.size()); ++cut)
            out.push_back({seed.name + " cut at " + std::to_string(cut), b.substr(0, cut)});
        for (size_t cut : {b.size() - 1, b.size() - 2, b.size() - 101, b.size() - 400})
            out.push_back({seed.name + " cut at " + std::to_string(cut), b.substr(0, cut)});
        for (size_t at : seed.sizeFields) {
            uint32_t old = static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
                           static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<unsigned char>(b[at + 3]) << 24;
            // An even size gives the same value for old | 1 and old + 1. For the odd 77-byte chunk
            // the first leaves 77 in place and the second claims 78, which takes the pad byte in
            // as data.
            for (uint32_t v : {0u, 1u, old | 1u, old + 1, 0xFFFFFFFFu})
                out.push_back({seed.name + " size at " + std::to_string(at) + " = " + std::to_string(v), setLE32(b, at, v)});
        }
        // Each unordered pair is swapped once. Sizes and data stay where they are, so only the
        // meaning of the chunks changes, for example RIFF with WAVE or fmt with data.
        for (size_t i = 0; i < seed.tagFields.size(); ++i)
            for (size_t j = i + 1; j < seed.tagFields.size(); ++j) {
                std::string m = b;
                std::string a = m.substr(seed.tagFields[i], 4), c = m.substr(seed.tagFields[j], 4);
                m.replace(seed.tagFields[i], 4, c);
                m.replace(seed.tagFields[j], 4, a);
                out.push_back({seed.name + " swapped tags " + a + "/" + c, m});
            }
    }
    {
        std::string body = fmtChunk();
        body.reserve(70000 * 8 + 1000);
        // Each empty chunk is a bare 8-byte header, so the bext comes only after 560,000 bytes of
        // them.
        for (int i = 0; i < 70000; ++i) body += chunk("junk", "");
        body += chunk("bext", bextData("late", "x", "y")) + chunk("data", "abcd");
        out.push_back({"70,000 empty chunks", riff(body)});
    }
    // The fixed seed makes every run produce the same flips, so a failing case can be repeated by
    // its number. The loop takes the three seeds in turn, 100 cases each.
    std::mt19937 random(20261215);
    auto all = seeds();
    for (int i = 0; i < 300; ++i) {
        const auto& seed = all[static_cast<size_t>(i) % all.size()];
        std::string m = seed.bytes;
        int flips = 1 + static_cast<int>(random() % 6);
        for (int f = 0; f < flips; ++f) {
            // Flips stay within the first 800 bytes, where the headers lie. Two flips may hit the
            // same bit and cancel out.
            size_t at = random() % std::min<size_t>(m.size(), 800);
            m[at] = static_cast<char>(m[at] ^ (1 << (random() % 8)));
        }
        out.push_back({seed.name + " random flips #" + std::to_string(i), m});
    }
    return out;
}

// Data of every chunk but the first bext, in order.
std::vector<std::pair<std::string, std::string>> otherChunks(const Walk& w) {
    std::vector<std::pair<std::string, std::string>> out;
    bool skipped = false;
    for (const auto& c : w.chunks) {
        // Only the first bext may be replaced by a write. A second one counts as another chunk and
        // must survive unchanged.
        if (!skipped && c.id == "bext") {
            skipped = true;
            continue;
        }
        out.emplace_back(c.id, c.data);
    }
    return out;
}

} // namespace

TEST(BextFuzz, EveryMutationReadsAndWritesSafely) {
    ScratchDir dir;
    NoSyncOps ops;
    auto path = dir / "fuzz.wav";
    size_t written = 0, refused = 0;
    for (const auto& m : mutations()) {
        writeFile(path, m.bytes);
        auto read = codec::read(path);
        if (!read) {
            auto kind = read.error().kind();
            EXPECT_TRUE(kind == VessaError::Kind::notWAV || kind == VessaError::Kind::io) << m.name;
        }
        // This must be checked before the write, which is allowed to change the file.
        ASSERT_EQ(readFile(path), m.bytes) << m.name << ": read changed the file";

        auto write = codec::write(kContent, path, ops);
        auto bytes = readFile(path);
        ASSERT_TRUE(dir.tempFiles().empty()) << m.name;
        if (!write) {
            ++refused;
            EXPECT_FALSE(write.error().description().empty()) << m.name;
            ASSERT_EQ(bytes, m.bytes) << m.name << ": a failed write changed the file";
            continue;
        }
        ++written;
        // The walk clamps a chunk's size to the bytes present, so damaged input can still be
        // compared. With the plain seed cut at 100, the data chunk starts at 44 and counts as 56
        // bytes, and those 56 must come through.
        auto before = walk(m.bytes);
        auto after = walk(bytes);
        ASSERT_TRUE(before && after) << m.name;
        // After a write the RIFF size must reach exactly to the end of the file, even if the
        // input's size field was wrong. An intact plain seed has 944 bytes and a RIFF size of 936.
        ASSERT_EQ(uint64_t(after->riffSize), bytes.size() - after->riffStart - 8) << m.name;
        // Whatever precedes RIFF, such as the ID3 tag, must be kept byte for byte.
        EXPECT_EQ(bytes.substr(0, after->riffStart), m.bytes.substr(0, before->riffStart)) << m.name;
        auto back = codec::read(path);
        ASSERT_TRUE(back && *back) << m.name;
        EXPECT_EQ(**back, kContent) << m.name;
        ASSERT_EQ(otherChunks(*after), otherChunks(*before)) << m.name;
    }
    // The table must exercise both outcomes.
    EXPECT_GT(written, 100u);
    EXPECT_GT(refused, 100u);
}
