// Temporary files of interrupted writes: our names are recognisable, a sweep takes away the ones
// no live write holds and nothing else, and every write sweeps its folder first.
#include "Services/Metadata/SafeFileReplace.h"
#include "Services/Metadata/SafeMetadataWrite.h"
#include "tests/Services/Metadata/MetadataTestSupport.h"

#include <sndfile.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>

namespace vessa::test {
namespace {

std::set<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

constexpr const char* uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(StaleTemporaries, OnlyOurNamesAreTemporaries) {
    const std::string u = uuid;
    struct Case {
        std::string name;
        bool ours;
    };
    const std::vector<Case> cases = {
        {".vessa-" + u + ".tags-tmp", true},
        {".vessa-" + u + ".bext-tmp", true},
        {"." + u + ".tags-tmp", true}, // the form older builds left behind
        {"." + u + ".bext-tmp", true},
        {".vessa-" + u + ".rename-tmp", false},
        {"." + u + ".rename-tmp", false}, // a user's file under a rename's temporary name
        {".vessa-0F8FAD5B-D9CB-469F-A165-70867728950E.tags-tmp", false},
        {".vessa-" + u.substr(1) + ".tags-tmp", false},
        {"vessa-" + u + ".tags-tmp", false},
        {".vessa-" + u + ".tags-tmp.wav", false},
        {".notes.tags-tmp", false},
        {"door.wav", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeFileReplace::isTemporaryName(c.name), c.ours) << c.name;
}

TEST(StaleTemporaries, ASweepRemovesStaleOnesOfOursAndNothingElse) {
    ScratchDir dir;
    const std::string u = uuid;
    const std::string stale = ".vessa-" + u + ".tags-tmp";
    const std::string legacy = "." + u + ".bext-tmp";
    const std::string live = ".vessa-1b4e28ba-2fa1-11d2-883f-0016d3cca427.tags-tmp";
    const std::string linked = ".vessa-6ba7b810-9dad-11d1-80b4-00c04fd430c8.tags-tmp";
    const std::string folder = ".vessa-6ba7b811-9dad-11d1-80b4-00c04fd430c8.bext-tmp";
    writeFile(dir / stale, std::string(4096, 'x'));
    writeFile(dir / legacy, "half a file");
    writeFile(dir / live, "being written");
    writeFile(dir / "door.wav", "the user's file");
    writeFile(dir / ".notes.tags-tmp", "someone else's");
    writeFile(dir / ("." + u + ".rename-tmp"), "a user's file mid-rename");
    std::filesystem::create_symlink(dir / "door.wav", dir / linked);
    std::filesystem::create_directory(dir / folder);
    // A write in progress, in this process or another, holds its file's lock.
    const int held = ::open((dir / live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const auto before = entries(dir.path());
    EXPECT_EQ(SafeFileReplace::removeStaleTemporaries(dir.path()), 2);
    auto expected = before;
    expected.erase(stale);
    expected.erase(legacy);
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(readFile(dir / "door.wav"), "the user's file");

    ::close(held);
    EXPECT_EQ(SafeFileReplace::removeStaleTemporaries(dir.path()), 1); // its writer is gone now
    EXPECT_FALSE(std::filesystem::exists(dir / live));
    EXPECT_EQ(SafeFileReplace::removeStaleTemporaries(dir / "missing"), 0);
}

TEST(StaleTemporaries, AWriteSweepsItsFolderAndKeepsItsOwnAndOtherLiveOnes) {
    ScratchDir dir;
    const auto door = dir / "door.wav";
    const auto bell = dir / "bell.wav";
    ASSERT_EQ(writeSndfile(door, SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");
    ASSERT_EQ(writeSndfile(bell, SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");
    const std::string stale = std::string(".vessa-") + uuid + ".tags-tmp";
    writeFile(dir / stale, "left by a crash");

    // While the first write holds its temporary, a second write in the same folder sweeps it:
    // the first must still finish, and its own temporary must look like ours.
    AudioAsset record;
    record.artist = QStringLiteral("Artist");
    std::vector<std::string> seen;
    SafeMetadataWrite::setHookWhileLocked([&](const std::filesystem::path& path) {
        if (path != door) return;
        for (const auto& name : entries(dir.path()))
            if (name != stale && SafeFileReplace::isTemporaryName(name)) seen.push_back(name);
        record.fileName = QStringLiteral("bell.wav");
        const auto other = SafeMetadataWrite::write(record, bell, {.basicTags = true, .bextWhenDue = false});
        EXPECT_TRUE(other) << other.error().description();
    });
    const auto written = SafeMetadataWrite::write(record, door, {.basicTags = true, .bextWhenDue = false});
    SafeMetadataWrite::setHookWhileLocked(nullptr);
    ASSERT_TRUE(written) << written.error().description();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"bell.wav", "door.wav"}));
}

} // namespace
} // namespace vessa::test
