/*
 * Checks FileFingerprint::generate against the system's own tools and on paths that are not
 * regular files. Generated content of chosen sizes is written to a scratch folder, and the result
 * is compared with the size from stat joined to the sha256sum of the first mebibyte. Further tests
 * show which bytes affect the result and which error each kind of non-file gives.
 */
#include "MetadataTestSupport.h"

#include "Services/Metadata/FileFingerprint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>


using namespace vessa;
using namespace vessa::test;

namespace {

// A linear congruential generator makes repeatable content. Each byte is taken from bit 16 upwards
// because the low bits of such a generator repeat after short periods.
std::string patterned(size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

} // namespace

TEST(FileFingerprint, MatchesStatAndSha256sumOfTheFirstMebibyte) {
    ScratchDir dir;
    const size_t MiB = 1048576;
    // The sizes sit on both sides of the one-mebibyte limit, where reading a byte too many or too
    // few would change the hash.
    for (size_t size : {size_t(0), size_t(10), MiB - 1, MiB, MiB + 1, 5 * MiB}) {
        auto path = dir / ("f" + std::to_string(size));
        writeFile(path, patterned(size, static_cast<unsigned>(size)));
        auto fingerprint = FileFingerprint::generate(path);
        ASSERT_TRUE(fingerprint) << size << ": " << fingerprint.error().description();
        // An empty file has a fixed marker in place of a digest, so the sha256sum comparison does
        // not apply.
        if (size == 0) {
            EXPECT_EQ(*fingerprint, "0_empty_file_hash");
            continue;
        }
        auto [statSize, s1] = run("stat -c %s " + shellQuote(path.string()));
        auto [sum, s2] = run("head -c 1048576 " + shellQuote(path.string()) + " | sha256sum | cut -d' ' -f1");
        ASSERT_EQ(s1, 0);
        ASSERT_EQ(s2, 0);
        EXPECT_EQ(*fingerprint, statSize + "_" + sum) << size;
    }
}

TEST(FileFingerprint, OnlyTheSizeAndTheFirstMebibyteCount) {
    ScratchDir dir;
    std::string a = patterned(1048576 + 5000, 1);
    std::string b = a;
    // This byte lies past the hashed part, and XOR with a non-zero value is certain to change it,
    // so a and b differ while their sizes and first mebibytes agree.
    b[1048576 + 10] ^= 0x55;
    writeFile(dir / "a", a);
    writeFile(dir / "b", b);
    writeFile(dir / "c", a + "x");
    EXPECT_EQ(*FileFingerprint::generate(dir / "a"), *FileFingerprint::generate(dir / "b"));
    EXPECT_NE(*FileFingerprint::generate(dir / "a"), *FileFingerprint::generate(dir / "c"));
}

TEST(FileFingerprint, NonFilesAreTypedErrorsAtOnce) {
    ScratchDir dir;
    auto cases = makeNonFiles(dir);
    cases.push_back({"/dev/null", VessaError::Kind::notRegularFile});
    for (const auto& c : cases) {
        // A FIFO without a writer would block an open or a read for ever; it must not be tried.
        auto result = FileFingerprint::generate(c.path);
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().kind(), c.kind) << c.path;
        EXPECT_NE(result.error().description().find(c.path.string()), std::string::npos);
    }
    // The front entry is the FIFO, which relies on the order in which makeNonFiles returns its
    // cases.
    auto fifoResult = FileFingerprint::generate(cases.front().path);
    EXPECT_NE(fifoResult.error().description().find("not a regular file"), std::string::npos);
}
