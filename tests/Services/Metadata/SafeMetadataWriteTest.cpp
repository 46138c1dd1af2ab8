// The guarded write of tags and bext: formats, the check of the copy, a failure at every step of
// the replace, a file changed under the write, and two writers on one path.
#include "Services/Metadata/SafeMetadataWrite.h"

#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Metadata/FileFingerprint.h"
#include "Services/Metadata/TagFileSniffer.h"
#include "tests/Services/Metadata/MetadataTestSupport.h"

#include <sndfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

namespace vessa::test {
namespace {

// The filled CatID is what makes a bext write due for a WAV. The null genre asks for the GENRE tag
// to be cleared, and the non-ASCII artist and album show whether the text survives as UTF-8.
AudioAsset taggedRecord() {
    AudioAsset a;
    a.fileName = QStringLiteral("door.wav");
    a.artist = QStringLiteral("Ünï Artist");
    a.albumTitle = QStringLiteral("Session 中文");
    a.grouping = QStringLiteral("Doors");
    a.genre = QString();
    a.comment = QStringLiteral("Slam, close");
    a.ucsCatID = QStringLiteral("DOORWood");
    a.ucsFxName = QStringLiteral("Slam");
    a.ucsCreatorID = QStringLiteral("VSA");
    a.ucsSourceID = QStringLiteral("LIB");
    return a;
}

// Gives the first value of each property. A file that cannot be opened yields an empty map, just
// like one without tags.
std::map<std::string, std::string> tagsOf(const std::filesystem::path& path) {
    std::map<std::string, std::string> out;
    auto handle = TagFileSniffer::open(path, true);
    if (!handle) return out;
    for (const auto& [key, values] : handle->file->properties())
        if (!values.isEmpty()) out[key.to8Bit(true)] = values.front().to8Bit(true);
    return out;
}

// Looks up without inserting, and turns a missing key into a visible marker. Two files that both
// lack a tag therefore compare equal, which the TITLE check relies on for a format that stores no
// title.
std::string tag(const std::map<std::string, std::string>& tags, const std::string& key) {
    const auto found = tags.find(key);
    return found == tags.end() ? "<none>" : found->second;
}

std::filesystem::path makeAudio(const ScratchDir& dir, const std::string& name, int format) {
    auto path = dir / name;
    // The title is planted so that the tests have a tag outside the five fields to watch.
    EXPECT_EQ(writeSndfile(path, format, "Kept Title"), "") << name;
    return path;
}

// Returns the first data chunk's content. The two fallback texts differ, so a file that is no
// longer RIFF is not mistaken for one that merely lost its audio.
std::string dataChunkOf(const std::string& bytes) {
    auto walked = walk(bytes);
    if (!walked) return "<not riff>";
    for (const auto& c : walked->chunks)
        if (c.id == "data") return c.data;
    return "<no data>";
}

TEST(SafeMetadataWrite, FormatsGetTheFiveFieldsAndBextOnlyWhereDue) {
    ScratchDir dir;
    struct Case {
        std::string name;
        int format;
        bool withCatID;
        bool bext;
    };
    // Bext is expected only where both conditions hold: a CatID in the record and a WAV or BWF
    // extension. DOOR.WAV shows that case does not matter, plain.wav has the extension but no
    // CatID, and the last three have a CatID in a format without bext.
    const std::vector<Case> cases = {
        {"DOOR.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, true},
        {"plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false, false},
        {"take.bwf", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, true},
        {"door.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true, false},
        {"door.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true, false},
        {"door.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true, false},
    };
    for (const Case& c : cases) {
        auto path = makeAudio(dir, c.name, c.format);
        const std::string before = readFile(path);
        const std::string titleBefore = tag(tagsOf(path), "TITLE");
        AudioAsset record = taggedRecord();
        // The first write has to set a genre, or the second would have nothing to clear and the
        // GENRE check would pass for no reason.
        record.genre = QStringLiteral("Foley");
        if (!c.withCatID) record.ucsCatID.reset();
        auto first = SafeMetadataWrite::write(record, path);
        ASSERT_TRUE(first) << c.name << ": " << first.error().description();
        record.genre = QString(); // an emptied genre clears the tag
        auto written = SafeMetadataWrite::write(record, path);
        ASSERT_TRUE(written) << c.name << ": " << written.error().description();
        // Taken from the second write, so it is true even though the first had already stored the
        // same bext.
        EXPECT_EQ(written->wroteBext, c.bext) << c.name;
        const auto tags = tagsOf(path);
        EXPECT_EQ(tag(tags, "ARTIST"), "Ünï Artist") << c.name;
        EXPECT_EQ(tag(tags, "ALBUM"), "Session 中文") << c.name;
        EXPECT_EQ(tag(tags, "GROUPING"), "Doors") << c.name;
        EXPECT_EQ(tag(tags, "COMMENT"), "Slam, close") << c.name;
        EXPECT_FALSE(tags.contains("GENRE")) << c.name;
        EXPECT_EQ(tag(tags, "TITLE"), titleBefore) << c.name; // other tags stay
        if (BEXTFileCodec::hasSupportedExtension(path)) {
            auto bext = BEXTFileCodec::read(path);
            ASSERT_TRUE(bext);
            // Without a CatID the chunk must be absent, not present and empty.
            EXPECT_EQ(bext->has_value(), c.bext) << c.name;
            if (c.bext) {
                EXPECT_EQ((*bext)->description, "DOORWood Slam VSA LIB");
                EXPECT_EQ((*bext)->originator, "VSA");
                EXPECT_EQ((*bext)->originatorReference, "LIB");
            }
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both audio chunks on a
            // failure.
            EXPECT_TRUE(dataChunkOf(readFile(path)) == dataChunkOf(before)) << c.name;
        }
        // The outcome must describe the file now at the path, with all changes in it, not the one
        // the write started from.
        EXPECT_EQ(written->fingerprint, *FileFingerprint::generate(path));
        EXPECT_EQ(written->fileSize, static_cast<int64_t>(std::filesystem::file_size(path)));
        EXPECT_TRUE(dir.tempFiles().empty()) << c.name;
    }
}

TEST(SafeMetadataWrite, FilesThatCannotBeWrittenFailAndStayAsTheyWere) {
    ScratchDir dir;
    writeFile(dir / "text.wav", "this is not audio at all, only a name that says so");
    // Sound audio, but in the RF64 container, which the write refuses even under a .wav name.
    auto rf64 = makeAudio(dir, "long.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    std::vector<std::filesystem::path> paths = {dir / "text.wav", rf64, dir / "missing.wav"};
    for (const NonFile& other : makeNonFiles(dir)) paths.push_back(other.path);
    for (const auto& path : paths) {
        // Guards readFile: the list also holds a missing path and entries that are not regular
        // files, which have no bytes to compare.
        const bool existed = std::filesystem::is_regular_file(path);
        const std::string before = existed ? readFile(path) : std::string();
        auto written = SafeMetadataWrite::write(taggedRecord(), path);
        EXPECT_FALSE(written) << path;
        if (!written) { EXPECT_FALSE(written.error().description().empty()); }
        if (existed) { EXPECT_TRUE(readFile(path) == before) << path; }
        EXPECT_TRUE(dir.tempFiles().empty()) << path;
    }
}

TEST(SafeMetadataWrite, AFailureAtAnyStepLeavesTheOriginalAndNoTemporaryFile) {
    using Step = FailingOps::Step;
    for (Step step : {Step::access, Step::createTemp, Step::write, Step::copyRange, Step::fsync, Step::rename}) {
        ScratchDir dir;
        auto path = makeAudio(dir, "door.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        const std::string before = readFile(path);
        FailingOps ops(step, 1, EIO);
        auto written = SafeMetadataWrite::write(taggedRecord(), path, {}, ops);
        // Shows that the chosen step was reached. Otherwise a write that failed earlier for some
        // other reason would satisfy the checks below.
        ASSERT_GE(ops.calls(step), 1) << static_cast<int>(step);
        EXPECT_FALSE(written) << static_cast<int>(step);
        EXPECT_TRUE(readFile(path) == before) << static_cast<int>(step);
        EXPECT_TRUE(dir.tempFiles().empty()) << static_cast<int>(step);
        // The bext step failing keeps the old tags too: nothing of the write reached the file.
        EXPECT_FALSE(tagsOf(path).contains("ARTIST"));
    }
}

TEST(SafeMetadataWrite, ACopyThatFailsItsCheckOrAnOriginalChangedMeanwhileIsNotRenamed) {
    struct Case {
        const char* what;
        // Runs as the hook, when the copy already exists but has not yet taken the original's
        // place.
        std::function<void(const ScratchDir&, const std::filesystem::path&)> meddle;
    };
    const std::vector<Case> cases = {
        {"copy's audio damaged",
         [](const ScratchDir& dir, const std::filesystem::path&) {
             // The copy lies in the same folder as the original, so it is found by its suffix.
             for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                 if (entry.path().filename().string().ends_with("-tmp")) {
                     // A few samples inside the copy's data chunk.
                     const std::string bytes = readFile(entry.path());
                     const size_t data = bytes.find("data");
                     ASSERT_NE(data, std::string::npos);
                     // Opening for both in and out keeps the content; out alone would truncate the
                     // copy.
                     std::fstream f(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
                     // The chunk's identifier and size take 8 bytes, so offset 20 is byte 12 of
                     // the audio. Three bytes there touch the 16-bit values 6 and 7 and leave the
                     // structure of the file intact, so only a check of the audio itself can
                     // notice.
                     f.seekp(static_cast<std::streamoff>(data + 20));
                     f.write("\x7f\x7f\x7f", 3);
                 }
         }},
        {"original changed",
         [](const ScratchDir&, const std::filesystem::path& path) {
             // Appending makes the original differ from the one that was copied. Renaming the copy
             // over it would lose the other program's change.
             std::ofstream f(path, std::ios::app | std::ios::binary);
             f << "appended by someone else";
         }},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        auto path = makeAudio(dir, "door.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        SafeMetadataWrite::setHookWhileLocked([&](const std::filesystem::path& p) { c.meddle(dir, p); });
        const std::string before = readFile(path);
        auto written = SafeMetadataWrite::write(taggedRecord(), path);
        // The hook is shared by all writes and refers to locals of this loop, so it must be
        // cleared before they go out of scope.
        SafeMetadataWrite::setHookWhileLocked(nullptr);
        EXPECT_FALSE(written) << c.what;
        // Only for this case, since in the other one the hook itself altered the original.
        if (std::string(c.what) == "copy's audio damaged") { EXPECT_TRUE(readFile(path) == before); }
        EXPECT_FALSE(tagsOf(path).contains("ARTIST")) << c.what;
        EXPECT_TRUE(dir.tempFiles().empty()) << c.what;
    }
}

TEST(SafeMetadataWrite, TwoWritersOnOnePathTakeTurns) {
    ScratchDir dir;
    auto path = makeAudio(dir, "door.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Guards the three counters and release, which both writer threads and the test thread use.
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0, maxInside = 0, entries = 0;
    bool release = false;
    // Counts the writers inside the locked section. Waiting gives up the mutex, so a second writer
    // that got past the file's lock could enter, be counted and raise maxInside to 2. The
    // 30-second limit keeps a failure from hanging the test.
    SafeMetadataWrite::setHookWhileLocked([&](const std::filesystem::path&) {
        std::unique_lock lock(mutex);
        ++inside;
        ++entries;
        maxInside = std::max(maxInside, inside);
        changed.notify_all();
        // The first writer stays inside until the second has had every chance to enter.
        if (entries == 1) changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        --inside;
    });
    AudioAsset first = taggedRecord(), second = taggedRecord();
    first.artist = QStringLiteral("First");
    second.artist = QStringLiteral("Second");
    Result<MetadataWriteOutcome> a, b;
    std::thread one([&] { a = SafeMetadataWrite::write(first, path); });
    {
        std::unique_lock lock(mutex);
        // The second writer starts only once the first is known to be inside, which fixes who goes
        // first.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return entries == 1; }));
    }
    std::thread two([&] { b = SafeMetadataWrite::write(second, path); });
    {
        // The second writer must not get in while the first holds the file.
        std::unique_lock lock(mutex);
        // Expects the wait to time out: for 300 ms no second entry may appear. maxInside covers
        // the rest of the run.
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return entries > 1; }));
        release = true;
        changed.notify_all();
    }
    // Both results are written by the threads, so they may be read only after the joins. The hook,
    // too, can be cleared only then.
    one.join();
    two.join();
    SafeMetadataWrite::setHookWhileLocked(nullptr);
    ASSERT_TRUE(a) << a.error().description();
    ASSERT_TRUE(b) << b.error().description(); // began after the first had replaced the file
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(entries, 2);
    // The later writer's value stands, as it worked on the file the first had left.
    EXPECT_EQ(tag(tagsOf(path), "ARTIST"), "Second");
}

TEST(SafeMetadataWrite, ASymlinkIsWrittenThroughToItsTarget) {
    ScratchDir dir;
    auto target = makeAudio(dir, "real.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    auto link = dir / "link.wav";
    std::filesystem::create_symlink(target, link);
    auto written = SafeMetadataWrite::write(taggedRecord(), link);
    ASSERT_TRUE(written) << written.error().description();
    // Renaming the copy onto the link's own path would have replaced the link with a regular file
    // and left the target untouched.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(tag(tagsOf(target), "ARTIST"), "Ünï Artist");
}

} // namespace
} // namespace vessa::test
