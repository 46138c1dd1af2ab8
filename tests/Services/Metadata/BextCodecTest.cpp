/*
 * Checks that description, originator and reference are written into a WAV's bext chunk and read
 * back while the rest of the file survives. Inputs come from libsndfile or are assembled from raw
 * chunks; after codec::write the result is examined by walking its chunks, by codec::read and, in
 * some tests, by libsndfile and libavformat. Failure tests hand the codec a FailingOps object that
 * breaks a chosen step or counts calls, then require the original bytes and no leftover temporary.
 * Tests that touch the disk work in a ScratchDir of their own and share just the constant
 * kContent.
 */
#include "MetadataTestSupport.h"

#include "Services/Metadata/BEXTFileCodec.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>

using namespace vessa;
using namespace vessa::test;
namespace codec = vessa::BEXTFileCodec;

namespace {

// Plain ASCII and shorter than the 256, 32 and 32 byte fields, so the texts are stored uncut and
// can be compared exactly.
const BEXTContent kContent{"DOORWood_Creak slow KL_Foley", "KL", "Foley01"};

// Repeatable bytes 3, 10, 17 and so on. As 7 is odd, 256 different values pass before the pattern
// repeats, so a lost or shifted byte shows up in a comparison.
std::string samplePayload(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 7 + 3));
    return s;
}

// A WAV made by libsndfile, optionally with its own bext chunk.
std::filesystem::path sndfileWav(const ScratchDir& dir, const std::string& name, const SF_BROADCAST_INFO* bext) {
    auto path = dir / name;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    if (bext) {
        // Has to come before the first samples, since libsndfile writes this chunk into the
        // header. The const_cast is there because sf_command takes a plain void pointer.
        EXPECT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, const_cast<SF_BROADCAST_INFO*>(bext), sizeof *bext), SF_TRUE);
    }
    std::vector<short> samples(4800 * 2);
    // The subtraction is done in size_t and wraps below zero; the cast to short brings the
    // negative value back. So i = 0 gives -10000 and i = 1 gives -9963.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i * 37) % 20000 - 10000);
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the sizes in the header; the tests read the file straight after this.
    sf_close(file);
    return path;
}

// Formats the current local time, the clock the codec is expected to stamp with. The two formats
// in use need 10 and 8 characters plus a NUL, well within the buffer.
std::string dateNow(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char out[32];
    std::strftime(out, sizeof out, format, &local);
    return out;
}

// A round trip through the codec alone would not reveal a wrong field offset shared by its reader
// and writer; an independent parser does.
void expectFieldsFromOtherReaders(const std::filesystem::path& path, const BEXTContent& content) {
    // libavformat maps Description to "comment" and Originator to "encoded_by".
    auto meta = avformatMetadata(path);
    EXPECT_EQ(meta["comment"], content.description);
    EXPECT_EQ(meta["encoded_by"], content.originator);
    EXPECT_EQ(meta["originator_reference"], content.originatorReference);
}

} // namespace

TEST(BextCodec, InsertsA602ByteChunkAfterFmtWithTheTimeOfWriting) {
    ScratchDir dir;
    auto path = sndfileWav(dir, "plain.wav", nullptr);
    auto before = readFile(path);
    auto samples = sndfileSamples(path);
    auto oldWalk = walk(before);
    ASSERT_TRUE(oldWalk);
    // The RIFF size leaves out the 8 bytes of the "RIFF" id and the size field itself.
    ASSERT_EQ(oldWalk->riffSize, before.size() - 8);

    // The clock is read on both sides of the write, because a second or a day may pass in between.
    std::string dateBefore = dateNow("%Y-%m-%d"), timeBefore = dateNow("%H-%M-%S");
    ASSERT_TRUE(codec::write(kContent, path));
    std::string dateAfter = dateNow("%Y-%m-%d"), timeAfter = dateNow("%H-%M-%S");

    auto after = readFile(path);
    auto newWalk = walk(after);
    ASSERT_TRUE(newWalk);
    // 610 is the 8-byte chunk header plus 602 bytes of data; 602 is even, so no pad byte is added.
    EXPECT_EQ(newWalk->riffSize, oldWalk->riffSize + 610);
    EXPECT_EQ(after.size(), before.size() + 610);
    ASSERT_EQ(newWalk->chunks.size(), oldWalk->chunks.size() + 1);
    // The search has no end check and relies on the file having a "fmt " chunk.
    size_t fmt = 0;
    while (newWalk->chunks[fmt].id != "fmt ") ++fmt;
    const auto& bext = newWalk->chunks[fmt + 1];
    EXPECT_EQ(bext.id, "bext");
    ASSERT_EQ(bext.data.size(), 602u);
    // The three text fields take 256 + 32 + 32 = 320 bytes. The date follows at 320 with 10 bytes
    // and the time at 330 with 8, which leaves 264 bytes from 338 to the end.
    std::string date = bext.data.substr(320, 10), time = bext.data.substr(330, 8);
    EXPECT_TRUE(date == dateBefore || date == dateAfter) << date;
    // The times are zero-padded and of fixed width, so comparing them as strings orders them by
    // time.
    EXPECT_TRUE((time >= timeBefore && time <= timeAfter) || date != dateBefore) << time; // midnight may pass
    // A new chunk has nothing to say about time reference, version, UMID or loudness, so the
    // remainder must be zero.
    EXPECT_EQ(bext.data.substr(338), std::string(264, '\0'));

    auto read = codec::read(path);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, kContent);
    expectFieldsFromOtherReaders(path, kContent);
    EXPECT_EQ(sndfileSamples(path), samples);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST(BextCodec, ReplacementKeepsPositionTimeReferenceUmidLoudnessAndHistory) {
    ScratchDir dir;
    SF_BROADCAST_INFO info{};
    std::snprintf(info.description, sizeof info.description, "old description");
    std::snprintf(info.originator, sizeof info.originator, "old originator");
    std::snprintf(info.originator_reference, sizeof info.originator_reference, "old ref");
    // memcpy rather than snprintf: date and time fill their 10 and 8 byte fields completely, with
    // no room for a NUL.
    std::memcpy(info.origination_date, "2001-02-03", 10);
    std::memcpy(info.origination_time, "04-05-06", 8);
    info.time_reference_low = 0x12345678;
    info.time_reference_high = 0x9;
    info.version = 2;
    // Bytes 1 to 64, none of them zero and no two alike, so a shortened or shifted UMID would be
    // noticed.
    for (int i = 0; i < 64; ++i) info.umid[i] = static_cast<char>(i + 1);
    info.loudness_value = -2300;
    info.loudness_range = 500;
    info.max_true_peak_level = -100;
    info.max_momentary_loudness = -1500;
    info.max_shortterm_loudness = -1800;
    const char history[] = "A=PCM,F=48000,W=16,M=stereo,T=test\r\n";
    std::snprintf(info.coding_history, sizeof info.coding_history, "%s", history);
    // The size leaves out the NUL that ends the string literal.
    info.coding_history_size = sizeof history - 1;
    auto path = sndfileWav(dir, "with-bext.wav", &info);
    auto samples = sndfileSamples(path);
    auto before = *walk(readFile(path));
    // What libsndfile really stored, read back before the codec runs. It can differ from info, so
    // the full history is later compared with this copy.
    SF_BROADCAST_INFO written{};
    {
        SF_INFO sfinfo{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfinfo);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &written, sizeof written), SF_TRUE);
        sf_close(file);
    }

    ASSERT_TRUE(codec::write(kContent, path));
    auto after = *walk(readFile(path));
    // The same number of chunks means the old bext was replaced, not joined by a second one.
    ASSERT_EQ(after.chunks.size(), before.chunks.size());
    size_t index = 0;
    while (before.chunks[index].id != "bext") ++index;
    EXPECT_EQ(after.chunks[index].id, "bext");
    EXPECT_EQ(after.chunks[index].headerOffset, before.chunks[index].headerOffset);
    // Everything from byte 320 on stays, including the old date and time. Unlike an inserted
    // chunk, a replaced one does not get the time of writing.
    EXPECT_EQ(after.chunks[index].data.substr(320), before.chunks[index].data.substr(320));
    for (size_t i = 0; i < before.chunks.size(); ++i)
        if (i != index) {
            EXPECT_EQ(after.chunks[i].data, before.chunks[i].data) << before.chunks[i].id;
        }

    SF_INFO sfinfo{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfinfo);
    ASSERT_NE(file, nullptr);
    SF_BROADCAST_INFO back{};
    ASSERT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &back, sizeof back), SF_TRUE);
    sf_close(file);
    EXPECT_EQ(std::string(back.description), kContent.description);
    // An originator of 32 characters has no NUL after it, so the length is bounded by the field.
    EXPECT_EQ(std::string(back.originator, strnlen(back.originator, 32)), kContent.originator);
    EXPECT_EQ(back.time_reference_low, info.time_reference_low);
    EXPECT_EQ(back.time_reference_high, info.time_reference_high);
    EXPECT_EQ(std::string(back.umid, 64), std::string(info.umid, 64));
    EXPECT_EQ(back.loudness_value, info.loudness_value);
    EXPECT_EQ(back.max_shortterm_loudness, info.max_shortterm_loudness);
    // libsndfile adds its own line to the history it was given.
    EXPECT_EQ(std::string(back.coding_history, back.coding_history_size).substr(0, sizeof history - 1), history);
    // Compared with what was stored before the write, which already includes the line added by
    // libsndfile.
    EXPECT_EQ(std::string(back.coding_history, back.coding_history_size),
              std::string(written.coding_history, written.coding_history_size));
    EXPECT_EQ(std::string(back.origination_date, 10), "2001-02-03");
    expectFieldsFromOtherReaders(path, kContent);
    EXPECT_EQ(sndfileSamples(path), samples);
}

TEST(BextCodec, CopiesALeadingID3v2TagUnchanged) {
    ScratchDir dir;
    auto path = dir / "id3.wav";
    std::string prefix = id3Tag(37);
    writeFile(path, prefix + riff(fmtChunk() + chunk("data", samplePayload(200))));
    ASSERT_TRUE(codec::write(kContent, path));
    auto bytes = readFile(path);
    EXPECT_EQ(bytes.substr(0, prefix.size()), prefix);
    auto w = walk(bytes);
    ASSERT_TRUE(w);
    // The RIFF size counts from the RIFF header, so the tag in front of it is left out as well as
    // the usual 8 bytes.
    EXPECT_EQ(w->riffSize, bytes.size() - prefix.size() - 8);
    // Chunk 0 is fmt, so the new chunk sits directly behind it, ahead of data.
    EXPECT_EQ(w->chunks[1].id, "bext");
    auto read = codec::read(path);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, kContent);
}

TEST(BextCodec, TextFields) {
    std::string e = "\xC3\xA9"; // é
    struct Case {
        std::string name, text, expectedStored;
    };
    // The field holds 256 bytes. 254 letters plus the two-byte é fit exactly. With 255 letters the
    // cut would split é, so it goes. In the third case the text has 257 bytes and the cut falls
    // right behind é, which is whole but is dropped all the same.
    std::vector<Case> cases = {
        {"fits exactly: no NUL", std::string(254, 'a') + e, std::string(254, 'a') + e},
        {"cut inside a character drops it", std::string(255, 'a') + e, std::string(255, 'a')},
        {"a character ending at the cut is dropped too", std::string(254, 'a') + e + "b", std::string(254, 'a')},
        {"three-byte character across the cut", std::string(255, 'a') + "\xE2\x9C\x93", std::string(255, 'a')},
        {"short text", "kick", "kick"},
    };
    for (const auto& c : cases) {
        std::string buffer;
        codec::detail::appendFixedString(c.text, 256, buffer);
        ASSERT_EQ(buffer.size(), 256u) << c.name;
        EXPECT_EQ(buffer.substr(0, c.expectedStored.size()), c.expectedStored) << c.name;
        // The unused part of the field is filled with NULs; a text of full width has none.
        EXPECT_EQ(buffer.substr(c.expectedStored.size()), std::string(256 - c.expectedStored.size(), '\0')) << c.name;
    }

    struct Decode {
        std::string name, bytes, expected;
    };
    // Bytes that are not valid UTF-8 are read as Mac OS Roman. That applies to the whole text: a
    // lone 0xC3 lacks its second byte, so it becomes the square root sign instead of an error.
    // Trimming also covers the ideographic and the no-break space, while spaces between words
    // stay.
    std::vector<Decode> decodes = {
        {"Mac OS Roman", "Caf\x8E cr\x8Fme \xA5", "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x80\xA2"},
        {"inner NUL ends the text", std::string("abc\0def", 7), "abc"},
        {"Unicode white space trimmed", "\xE3\x80\x80\xC2\xA0 kick\r\n\t", "kick"},
        {"inner space kept", "  wood  door ", "wood  door"},
        {"only NULs", std::string(10, '\0'), ""},
        {"invalid UTF-8 lead byte alone", "\xC3", "\xE2\x88\x9A"},
    };
    for (const auto& d : decodes)
        EXPECT_EQ(codec::detail::decodeFixedString(d.bytes, 0, 256), d.expected) << d.name;
    // An offset behind the end of the data gives an empty text, as happens with fields that a
    // short chunk does not reach.
    EXPECT_EQ(codec::detail::decodeFixedString("abc", 5, 10), "");
}

TEST(BextCodec, TextsRoundTripThroughAFile) {
    ScratchDir dir;
    auto path = dir / "round.wav";
    writeFile(path, riff(fmtChunk() + chunk("data", samplePayload(10))));
    // The first two texts fill their fields to the last byte, so the reader has to stop at the
    // field's width and not look for a NUL. The third has 40 bytes and is cut to 32.
    BEXTContent full{std::string(256, 'x'), std::string(32, 'o'), std::string(40, 'r')};
    ASSERT_TRUE(codec::write(full, path));
    auto read = codec::read(path);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->description, full.description);
    EXPECT_EQ((*read)->originator, full.originator);
    EXPECT_EQ((*read)->originatorReference, std::string(32, 'r'));

    // A text with an inner NUL reads back up to the NUL.
    ASSERT_TRUE(codec::write({std::string("abc\0def", 7), "o", "r"}, path));
    EXPECT_EQ((*codec::read(path))->description, "abc");

    // Mac OS Roman written by another program is read.
    writeFile(path, riff(fmtChunk() + chunk("bext", bextData("Caf\x8E", "\x80", "ok")) + chunk("data", "ab")));
    read = codec::read(path);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->description, "Caf\xC3\xA9");
    EXPECT_EQ((*read)->originator, "\xC3\x84");
}

TEST(BextCodec, TruncatedOddLastChunkGetsAZeroPad) {
    ScratchDir dir;
    auto path = dir / "truncated.wav";
    // "data" claims 1001 bytes; the file ends after 501 of them.
    std::string data = samplePayload(501);
    std::string body = fmtChunk() + chunkClaiming("data", 1001, data);
    writeFile(path, riff(body));
    ASSERT_TRUE(codec::write(kContent, path));
    auto bytes = readFile(path);
    auto w = walk(bytes);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->riffSize + 8ull, bytes.size());
    ASSERT_EQ(w->chunks.size(), 3u);
    EXPECT_EQ(w->chunks[2].id, "data");
    EXPECT_EQ(w->chunks[2].data, data);
    // The size field sits 4 bytes into the chunk header. It must now give the 501 bytes present
    // instead of the 1001 claimed, or the chunk would still reach past the end of the file.
    EXPECT_EQ(bytes.substr(w->chunks[2].headerOffset + 4, 4), le32(501));
    // Chunks start at even offsets, so 501 bytes need one pad byte. The last data byte is 175 (500
    // × 7 + 3, modulo 256), so a zero at the end can only be the pad.
    EXPECT_EQ(bytes.back(), '\0');
}

TEST(BextCodec, TwoBextChunksReplaceTheFirstAndKeepTheSecond) {
    ScratchDir dir;
    auto path = dir / "two.wav";
    std::string second = bextData("second", "b", "c", "history");
    // The 282 bytes of value 1 bring the first chunk from 320 to 602 bytes, and any byte changed
    // behind the text fields would stand out.
    writeFile(path, riff(fmtChunk() + chunk("bext", bextData("first", "a", "b", std::string(282, '\1'))) +
                         chunk("data", samplePayload(33)) + chunk("bext", second)));
    ASSERT_TRUE(codec::write(kContent, path));
    auto bytes = readFile(path);
    auto w = walk(bytes);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->riffSize + 8ull, bytes.size());
    ASSERT_EQ(w->chunks.size(), 4u);
    EXPECT_EQ(w->chunks[1].data.substr(320), std::string(282, '\1'));
    EXPECT_EQ(w->chunks[3].id, "bext");
    EXPECT_EQ(w->chunks[3].data, second);
    // With two bext chunks, reading takes the first, the same one that writing replaces.
    EXPECT_EQ(**codec::read(path), kContent);
}

TEST(BextCodec, Rf64SizeIsRefusedBeforeAnyTemporaryFileExists) {
    ScratchDir dir;
    auto path = dir / "huge.wav";
    // The file is later extended to 0xFFFFFF00 bytes. Its RIFF size would be 0xFFFFFEF8, and
    // another 610 bytes make 0x10000015A, more than the 32-bit size field can hold.
    writeFile(path, riff(fmtChunk()) + chunkClaiming("data", 0xFFFFFFF0u, ""));
    // Sparse: no disk is used for the 4 GiB of "samples".
    ASSERT_EQ(::truncate(path.c_str(), 0xFFFFFF00ll), 0);
    // No step fails here; the object just counts the calls.
    FailingOps ops(FailingOps::Step::none, 0, 0);
    auto result = codec::write(kContent, path, ops);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), VessaError::Kind::rf64Unsupported);
    EXPECT_EQ(result.error().description(), "RF64 WAV files are not supported for BEXT metadata writing.");
    // The size is checked up front, so a copy of several gigabytes is not begun just to be thrown
    // away.
    EXPECT_EQ(ops.calls(FailingOps::Step::createTemp), 0);
    EXPECT_TRUE(dir.tempFiles().empty());
    EXPECT_EQ(std::filesystem::file_size(path), 0xFFFFFF00ull);
}

TEST(BextCodec, EachFailingStepLeavesTheFileAsItWas) {
    using Step = FailingOps::Step;
    struct Case {
        const char* name;
        Step step;
        // Which call of the step fails, counted from 1: with 2, the first write succeeds and a
        // partly written temporary has to be cleaned up.
        int nth;
        int error;
        VessaError::Kind kind;
    };
    // EIO from the kernel copy ends the write, while EXDEV there leads to the fallback tested
    // below. For rename, EXDEV is an error like the others. A temporary that cannot be created has
    // its own error kind.
    const Case cases[] = {
        {"not writable", Step::access, 1, EACCES, VessaError::Kind::io},
        {"temp not created", Step::createTemp, 1, EACCES, VessaError::Kind::fileWriteFailed},
        {"first write", Step::write, 1, EIO, VessaError::Kind::io},
        {"disk full mid-write", Step::write, 2, ENOSPC, VessaError::Kind::io},
        {"kernel copy", Step::copyRange, 1, EIO, VessaError::Kind::io},
        {"fsync", Step::fsync, 1, EIO, VessaError::Kind::io},
        {"rename", Step::rename, 1, EXDEV, VessaError::Kind::io},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        auto path = dir / "file.wav";
        std::string original = riff(fmtChunk() + chunk("LIST", "INFOabcd") + chunk("data", samplePayload(3000)));
        writeFile(path, original);
        FailingOps ops(c.step, c.nth, c.error);
        auto result = codec::write(kContent, path, ops);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind(), c.kind) << c.name << ": " << result.error().description();
        // The message must name the temporary, whose hidden name lies in the target's own folder;
        // a rename does not work across file systems.
        if (c.step == Step::createTemp) {
            EXPECT_NE(result.error().description().find(dir.path().string() + "/."), std::string::npos);
        }
        if (c.error == ENOSPC) {
            EXPECT_NE(result.error().description().find("No space left"), std::string::npos);
        }
        EXPECT_EQ(readFile(path), original) << c.name;
        EXPECT_TRUE(dir.tempFiles().empty()) << c.name;
    }
}

TEST(BextCodec, FallsBackToReadAndWriteWhereTheKernelCannotCopy) {
    ScratchDir dir;
    auto path = dir / "file.wav";
    std::string data = samplePayload(5000);
    writeFile(path, riff(fmtChunk() + chunk("data", data)));
    // EXDEV says that the kernel cannot copy between these two files, not that the data is bad, so
    // the write must go on by reading and writing.
    FailingOps ops(FailingOps::Step::copyRange, 1, EXDEV);
    ASSERT_TRUE(codec::write(kContent, path, ops));
    auto w = walk(readFile(path));
    EXPECT_EQ(w->chunks.back().data, data);
}

TEST(BextCodec, SymlinkedTargetIsRewrittenBehindTheLink) {
    ScratchDir dir;
    auto real = dir / "real.wav";
    auto link = dir / "link.wav";
    writeFile(real, riff(fmtChunk() + chunk("data", "abcd")));
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(codec::write(kContent, link));
    // A rename onto the link's own path would replace the link with a regular file and leave the
    // real one with its old content.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(**codec::read(real), kContent);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST(BextCodec, KeepsTheFileMode) {
    ScratchDir dir;
    auto path = dir / "mode.wav";
    writeFile(path, riff(fmtChunk() + chunk("data", "abcd")));
    // 0640 differs from 0600 and 0644, modes that new files commonly get, so the result must have
    // been taken from the old file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(codec::write(kContent, path));
    struct stat info{};
    // The mask removes the file type bits and keeps the permission bits together with setuid,
    // setgid and sticky.
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(BextCodec, AFileChangedDuringTheWriteIsNotReplaced) {
    ScratchDir dir;
    auto path = dir / "busy.wav";
    writeFile(path, riff(fmtChunk() + chunk("data", samplePayload(100))));
    FailingOps ops(FailingOps::Step::none, 0, 0);
    // Runs before each step and acts ahead of the first fsync: the source is being copied by then,
    // but the rename has not happened. The stream closes at the end of the inner block, so "xy"
    // has reached the file before the codec goes on.
    ops.before = [&](FailingOps::Step step) {
        if (step == FailingOps::Step::fsync && ops.calls(step) == 0) {
            std::ofstream out(path, std::ios::app | std::ios::binary);
            out << "xy";
        }
    };
    // Worked out before the write, while the file still has its first content. The other program's
    // two bytes must survive.
    std::string changed = readFile(path) + "xy";
    auto result = codec::write(kContent, path, ops);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), VessaError::Kind::fileChanged);
    EXPECT_EQ(result.error().description(), "The file changed while it was being written.");
    EXPECT_EQ(readFile(path), changed);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST(BextCodec, BadInputGivesAValueOrATypedError) {
    using K = VessaError::Kind;
    std::string fmt = fmtChunk();
    std::string data = chunk("data", samplePayload(20));
    struct Case {
        std::string name, bytes;
        std::optional<K> error;  // for read and write alike; none: both succeed
    };
    // A RIFF/WAVE header takes 12 bytes, so 9 and 11 are too few. The ID3 case claims the largest
    // size such a tag can state. The bext lengths surround 320, where the text fields end, and 603
    // adds an odd length. A chunk that claims 0xFFFFFFFF bytes is taken as far as the file goes.
    std::vector<Case> cases = {
        {"empty", "", K::notWAV},
        {"9 bytes", "RIFF\4\0\0\0W", K::notWAV},
        {"11 bytes", "RIFF\4\0\0\0WAV", K::notWAV},
        {"RIFX", "RIFX" + riff(fmt + data).substr(4), K::notWAV},
        {"RF64", "RF64" + riff(fmt + data).substr(4), K::notWAV},
        {"WAVX", riff(fmt + data).substr(0, 8) + "WAVX" + fmt + data, K::notWAV},
        {"ID3 size past the end", id3Tag(10).substr(0, 6) + std::string("\x7F\x7F\x7F\x7F", 4) + riff(fmt), K::notWAV},
        {"chunk size 0", riff(fmt + chunk("junk", "") + data), std::nullopt},
        {"odd chunk", riff(fmt + chunk("odd ", "abc") + data), std::nullopt},
        {"chunk size 0xFFFFFFFF", riff(fmt + chunkClaiming("data", 0xFFFFFFFFu, "abcdef")), std::nullopt},
        {"non-ASCII id", riff(fmt + chunk("\xFF\xFE\x01\x80", "xy") + data), std::nullopt},
        {"bext 0", riff(fmt + chunk("bext", "") + data), std::nullopt},
        {"bext 1", riff(fmt + chunk("bext", "a") + data), std::nullopt},
        {"bext 319", riff(fmt + chunk("bext", bextData("d", "o", "r").substr(0, 319)) + data), std::nullopt},
        {"bext 320", riff(fmt + chunk("bext", bextData("d", "o", "r").substr(0, 320)) + data), std::nullopt},
        {"bext 321", riff(fmt + chunk("bext", bextData("d", "o", "r").substr(0, 321)) + data), std::nullopt},
        {"bext 603", riff(fmt + chunk("bext", bextData("d", "o", "r", std::string(283, 'h'))) + data), std::nullopt},
        {"invalid UTF-8 and NULs", riff(fmt + chunk("bext", bextData("\xFF\xFE\0zz", "\0\0x", "\xC3\x28")) + data),
         std::nullopt},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        auto path = dir / "bad.wav";
        writeFile(path, c.bytes);
        auto read = codec::read(path);
        // Reading must leave the file alone; this has to be checked before the write below changes
        // it.
        EXPECT_EQ(readFile(path), c.bytes) << c.name;
        auto write = codec::write(kContent, path);
        if (c.error) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().kind(), *c.error) << c.name;
            EXPECT_EQ(read.error().description(), "The file is not a standard WAV (RIFF/WAVE) file.");
            ASSERT_FALSE(write) << c.name;
            EXPECT_EQ(write.error().kind(), *c.error) << c.name;
            EXPECT_EQ(readFile(path), c.bytes) << c.name;
        } else {
            // googletest evaluates the streamed message when the check fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(read) << c.name << ": " << read.error().description();
            ASSERT_TRUE(write) << c.name << ": " << write.error().description();
            auto bytes = readFile(path);
            auto w = walk(bytes);
            ASSERT_TRUE(w) << c.name;
            // The 8ull makes this a 64-bit sum, which cannot wrap as a 32-bit one could.
            EXPECT_EQ(w->riffSize + 8ull, bytes.size()) << c.name;
            // Holds for the short chunks too: a bext of 0, 1 or 319 bytes must have been enlarged
            // to take the three fields.
            auto back = codec::read(path);
            ASSERT_TRUE(back && *back) << c.name;
            EXPECT_EQ(**back, kContent) << c.name;
        }
        EXPECT_TRUE(dir.tempFiles().empty()) << c.name;
    }
}

TEST(BextCodec, ShortBextChunksReadEmptyFieldsPastTheirEnd) {
    ScratchDir dir;
    auto path = dir / "short.wav";
    // 270 bytes hold the description and the first 14 bytes of the originator. The reference would
    // begin at 288, behind the end.
    writeFile(path, riff(fmtChunk() + chunk("bext", bextData("desc", "orig", "ref").substr(0, 270))));
    auto read = codec::read(path);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->description, "desc");
    EXPECT_EQ((*read)->originator, "orig"); // the part of the field that is there
    EXPECT_EQ((*read)->originatorReference, "");
    writeFile(path, riff(fmtChunk() + chunk("data", "ab")));
    read = codec::read(path);
    ASSERT_TRUE(read);
    // A WAV without a bext chunk is no error: the result succeeds and holds an empty optional.
    EXPECT_FALSE(*read);
}

TEST(BextCodec, NonFilesAreTypedErrors) {
    ScratchDir dir;
    // Reading and writing must report the same kind for each path, and the write error must name
    // the file.
    for (const auto& c : makeNonFiles(dir)) {
        auto read = codec::read(c.path);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().kind(), c.kind) << c.path;
        auto write = codec::write(kContent, c.path);
        ASSERT_FALSE(write) << c.path;
        EXPECT_EQ(write.error().kind(), c.kind) << c.path;
        EXPECT_NE(write.error().description().find(c.path.filename().string()), std::string::npos);
    }
    EXPECT_TRUE(dir.tempFiles().empty());
    // The check goes by the name alone and ignores case; none of these files exists.
    EXPECT_FALSE(codec::hasSupportedExtension("a.mp3"));
    EXPECT_TRUE(codec::hasSupportedExtension("a.WAV"));
    EXPECT_TRUE(codec::hasSupportedExtension("a.Bwf"));
}

TEST(BextCodec, AnMp3IsNotWAV) {
    ScratchDir dir;
    auto path = dir / "x.mp3";
    // 404 bytes, long enough for a RIFF header, so the refusal does not come from a file that is
    // too short.
    writeFile(path, std::string("\xFF\xFB\x90\x64") + std::string(400, '\0'));
    auto read = codec::read(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), VessaError::Kind::notWAV);
}
