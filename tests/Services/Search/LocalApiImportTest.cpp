// POST /asset on a real library tree: validation before placing, copy and move without replacing,
// undo before the asset exists, metadata overrides, tags, write-back warnings and races.
#include "tests/Services/Search/LocalApiFixture.h"

#include "Services/Metadata/FileFingerprint.h"
#include "Services/Metadata/SafeFileReplace.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <sys/stat.h>

namespace vessa::test {
namespace {

// The tests send real HTTP import requests to a local server and judge the outcome in three
// places: the reply, the files on disk and the database rows. The fixture first builds a scanned
// library "Lib" with a folder "Sub", plus a folder "Outside" that is not in the library and
// supplies the source files. Directory listings include hidden files, so a temporary file left by
// a placement or a tag write makes a test fail. Tests that need another file layer or clock stop
// the fixture's server, set the replacement, build a new server and read its port again before
// sending anything.
std::string body(const nlohmann::json& json) { return json.dump(); }

// A file that cannot be opened gives the same empty array as an empty file. Comparing two results
// therefore proves something only when one of the files is known to exist.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LocalApiImport : public LocalApiTest {
protected:
    // The order matters: existing.wav must lie in Sub before the scan, because the scan creates
    // the folder row whose id is read right after it. Files written later, in this or any test,
    // are on disk but have no asset row until they are imported.
    void SetUp() override {
        LocalApiTest::SetUp();
        wav("Lib/Sub/existing.wav", 0.3, 500);
        root = scannedRoot("Lib");
        sub = *folderNamed("Sub")->id;
        wav("Outside/kick.wav", 0.25, 60);
    }
    // Without an argument this gives the library root itself, with no trailing slash; lib("Sub")
    // gives the path of Lib/Sub.
    std::string lib(const QString& relative = {}) const {
        return (relative.isEmpty() ? at("Lib") : at("Lib/" + relative)).toStdString();
    }
    std::string outside(const QString& name) const { return at("Outside/" + name).toStdString(); }
    HttpReply importFile(nlohmann::json request) { return post("/asset", body(request)); }
    // Returns -1 when the asset has no folder link, so a comparison with root or sub fails instead
    // of reading a missing value. It reads one value only and does not prove that the link is the
    // only one.
    int64_t linkedTo(int64_t assetId) {
        return read([&](Connection& db) {
            return db.scalarInt("SELECT folderId FROM folderAsset WHERE audioAssetId = ?", assetId).value_or(-1);
        });
    }

    // Row ids of Lib and Sub, valid once SetUp has scanned the library.
    int64_t root = 0;
    int64_t sub = 0;
};

TEST_F(LocalApiImport, CopyAndMoveIntoALibraryFolder) {
    const HttpReply copied = importFile({{"filePath", outside("kick.wav")}, {"folderPath", lib()}});
    ASSERT_EQ(copied.status, 201) << copied.body;
    const auto json = copied.json();
    EXPECT_EQ(json["fileName"], "kick.wav");
    // The reply leaves out "warnings" when there are none, whereas "tags" is present even as an
    // empty array.
    EXPECT_FALSE(json.contains("warnings"));
    EXPECT_EQ(json["tags"], nlohmann::json::array());
    EXPECT_TRUE(QFile::exists(at("Outside/kick.wav")));
    EXPECT_EQ(contentOf(at("Lib/kick.wav")), contentOf(at("Outside/kick.wav")));
    EXPECT_EQ(linkedTo(json["id"]), root);

    // The upper-case extension checks two things: the format check ignores case, and the placed
    // file keeps the spelling of its name.
    wav("Outside/Loud.WAV", 0.2, 900);
    // The same import is reached under the /api prefix. The target lies below the root, so the
    // link must go to Sub and not to the root that contains it.
    const HttpReply moved = post("/api/asset", body({{"filePath", outside("Loud.WAV")}, {"folderPath", lib("Sub")}, {"move", true}}));
    ASSERT_EQ(moved.status, 201) << moved.body;
    EXPECT_FALSE(QFile::exists(at("Outside/Loud.WAV")));
    EXPECT_TRUE(QFile::exists(at("Lib/Sub/Loud.WAV")));
    EXPECT_EQ(linkedTo(moved.json()["id"]), sub);
    // Nothing is left behind in the folders but the files.
    EXPECT_EQ(QDir(at("Lib")).entryList(QDir::Files | QDir::Hidden), QStringList{"kick.wav"});
}

TEST_F(LocalApiImport, ATildePathExpandsToTheHomeFolder) {
    const QByteArray home = qgetenv("HOME");
    mkdir("Home");
    // HOME belongs to the whole process, and the server runs in this process, so the change must
    // be made before the requests are sent.
    qputenv("HOME", at("Home").toUtf8());
    wav("Home/x.wav", 0.2, 300);
    const HttpReply reply = importFile({{"filePath", "~/x.wav"}, {"folderPath", lib()}});
    // A folder written with "~" is not expanded.
    const HttpReply tildeFolder = importFile({{"filePath", "~/x.wav"}, {"folderPath", "~/../Lib"}});
    // Restored before the first check and with no ASSERT in between, since an early return would
    // leave later tests with the wrong home folder.
    qputenv("HOME", home);
    EXPECT_EQ(reply.status, 201) << reply.body;
    EXPECT_TRUE(QFile::exists(at("Lib/x.wav")));
    // Expanded, "~/../Lib" would lead from Home to the real Lib folder and the request would get
    // past the folder check. The 404 shows that the text was taken literally.
    EXPECT_EQ(tildeFolder.status, 404);
}

TEST_F(LocalApiImport, RequestsThatFailTheirChecksPlaceNothing) {
    // Opening a FIFO for reading normally blocks until a writer appears. The server has to turn it
    // down by its file type, or the request would hang.
    ASSERT_EQ(::mkfifo(at("Outside/pipe.wav").toLocal8Bit().constData(), 0600), 0);
    mkdir("Outside/dir.wav");
    text("Outside/noext");
    text("Outside/notes.txt");
    // The collection exists as a folder row without a directory, so "/Coll" tests that a virtual
    // folder is not accepted as a target.
    addFolder("Coll", std::nullopt, FolderType::collection);
    // Written after the scan, this file has no asset row, and its content differs from
    // Outside/kick.wav. The 409 cases below can therefore come only from the name taken on disk,
    // not from a known asset or an equal fingerprint.
    wav("Lib/kick.wav", 0.1, 1000);
    const QByteArray before = contentOf(at("Lib/kick.wav"));
    const std::string note = ". Note that collections are virtual and cannot be import targets.";
    const std::string list = "Supported extensions: aiff, flac, mp3, wav";
    // The cases with a well-formed request each spoil one thing, so the expected error names the
    // check that stopped it. The last two fail earlier, while the JSON fields are read, and carry
    // the prefix "Invalid request format".
    const struct {
        nlohmann::json request;
        int status;
        // Compared in full. Messages may quote a normalised value: " Loop " comes back as 'loop',
        // and a name without an extension is reported as '.'. A blank filePath and an absent one
        // give different texts.
        std::string error;
    } cases[] = {
        {{{"filePath", "  "}, {"folderPath", lib()}}, 400, "Missing required JSON field or empty value: 'filePath'."},
        {{{"filePath", outside("missing.wav")}, {"folderPath", lib()}}, 404, "Audio file not found at path: " + outside("missing.wav")},
        {{{"filePath", outside("pipe.wav")}, {"folderPath", lib()}}, 404, "Audio file not found at path: " + outside("pipe.wav")},
        {{{"filePath", outside("dir.wav")}, {"folderPath", lib()}}, 404, "Audio file not found at path: " + outside("dir.wav")},
        {{{"filePath", "Outside/kick.wav"}, {"folderPath", lib()}}, 404, "Audio file not found at path: Outside/kick.wav"},
        {{{"filePath", outside("noext")}, {"folderPath", lib()}}, 400, "Unsupported audio format '.'. " + list},
        {{{"filePath", outside("notes.txt")}, {"folderPath", lib()}}, 400, "Unsupported audio format '.txt'. " + list},
        {{{"filePath", outside("kick.wav")}, {"folderPath", " "}}, 400, "Missing required JSON field or empty value: 'folderPath'."},
        {{{"filePath", outside("kick.wav")}, {"folderPath", "/Coll"}}, 404,
         "folderPath does not match any local folder that has been added to Vessa: /Coll" + note},
        {{{"filePath", outside("kick.wav")}, {"folderPath", at("Outside").toStdString()}}, 404,
         "folderPath does not match any local folder that has been added to Vessa: " + at("Outside").toStdString() + note},
        {{{"filePath", outside("kick.wav")}, {"folderPath", lib()}, {"assetType", " Loop "}}, 400,
         "Invalid 'assetType' value: 'loop'. Expected \"sfx\", \"music\" or \"unknown\"."},
        {{{"filePath", outside("kick.wav")}, {"folderPath", lib()}}, 409, "A file named 'kick.wav' already exists in the target folder."},
        {{{"filePath", outside("kick.wav")}, {"folderPath", lib()}, {"move", true}}, 409,
         "A file named 'kick.wav' already exists in the target folder."},
        {{{"folderPath", lib()}}, 400, "Invalid request format: Missing required JSON field: 'filePath'"},
        {{{"filePath", 3}, {"folderPath", lib()}}, 400, "Invalid request format: Type mismatch for field 'filePath'. Expected type: String"},
    };
    // Counted after the setup above, so any difference at the end comes from the requests.
    const int64_t assetsBefore = count("SELECT COUNT(*) FROM audioAsset");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.dump());
        const HttpReply reply = importFile(c.request);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.json()["error"], c.error);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), assetsBefore);
    EXPECT_EQ(contentOf(at("Lib/kick.wav")), before);
    // The last 409 case asked for a move; a refused move must leave the source where it was.
    EXPECT_TRUE(QFile::exists(at("Outside/kick.wav")));
    QStringList expected{"existing.wav"};
    EXPECT_EQ(QDir(at("Lib/Sub")).entryList(QDir::Files | QDir::Hidden), expected);
    EXPECT_EQ(QDir(at("Lib")).entryList(QDir::Files | QDir::Hidden), QStringList{"kick.wav"});
}

TEST_F(LocalApiImport, FailuresBeforeTheAssetExistsTakeThePlacementBack) {
    // The length is given because the literal contains zero bytes, at which QByteArray would
    // otherwise stop. The size field 0x10 is 16, which matches the 4 bytes of "WAVE" and the 12
    // after it, and with the 8-byte header makes 24. Extension and header look right, so the
    // failure comes only when the audio is read.
    text("Outside/bad.wav", QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
    // Both rounds use the same source, so the move round also relies on the copy round having left
    // it alone. For a move, undoing means that the file is back at its old path.
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move);
        const HttpReply corrupt = importFile({{"filePath", outside("bad.wav")}, {"folderPath", lib()}, {"move", move}});
        EXPECT_EQ(corrupt.status, 400);
        EXPECT_EQ(corrupt.json()["error"], "The audio file could not be read or parsed: bad.wav");
        EXPECT_FALSE(QFile::exists(at("Lib/bad.wav")));
        EXPECT_TRUE(QFile::exists(at("Outside/bad.wav")));
    }
    ASSERT_EQ(importFile({{"filePath", outside("kick.wav")}, {"folderPath", lib()}}).status, 201);
    const auto first = assetIds().at("kick.wav");
    // Same bytes under a free name: the name check passes, and only the fingerprint can reveal the
    // duplicate.
    ASSERT_TRUE(QFile::copy(at("Outside/kick.wav"), at("Outside/again.wav")));
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move);
        const HttpReply repeat = importFile({{"filePath", outside("again.wav")}, {"folderPath", lib()}, {"move", move}});
        EXPECT_EQ(repeat.status, 409);
        EXPECT_EQ(repeat.json()["error"], "An identical file (same fingerprint) already exists in the target folder (asset id: " +
                                              std::to_string(first) + ").");
        EXPECT_FALSE(QFile::exists(at("Lib/again.wav")));
        EXPECT_TRUE(QFile::exists(at("Outside/again.wav")));
    }
    EXPECT_EQ(QDir(at("Lib")).entryList(QDir::Files | QDir::Hidden), QStringList{"kick.wav"});
}

TEST_F(LocalApiImport, AFileBelowTheFolderIsImportedWhereItLies) {
    wav("Lib/here.wav", 0.2, 700);
    // The file is already at its target, so it must not be treated as a name conflict with itself;
    // only the asset and its link are added.
    const HttpReply direct = importFile({{"filePath", lib("here.wav")}, {"folderPath", lib()}});
    ASSERT_EQ(direct.status, 201) << direct.body;
    EXPECT_EQ(linkedTo(direct.json()["id"]), root);
    // Deeper down, the file belongs to the folder of its own directory: the link must lead back to it.
    wav("Lib/Sub/deep.wav", 0.2, 800);
    const HttpReply deep = importFile({{"filePath", lib("Sub/deep.wav")}, {"folderPath", lib()}});
    ASSERT_EQ(deep.status, 201) << deep.body;
    EXPECT_EQ(linkedTo(deep.json()["id"]), sub);
    // folderPath names Lib, yet no second copy may appear there.
    EXPECT_FALSE(QFile::exists(at("Lib/deep.wav")));
}

TEST_F(LocalApiImport, RequestMetadataOverridesWhatTheFileSays) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        // The last argument becomes 197, 198 and 199 for a, b and c. The contents must differ
        // because all three go into one folder, where equal fingerprints are refused.
        wav(QString("Outside/") + name, 0.2, 100 + name[0]);
        TagLib::FileRef file(at(QString("Outside/") + name).toLocal8Bit().constData());
        ASSERT_FALSE(file.isNull());
        file.tag()->setTitle("From File");
        file.tag()->setArtist("File Artist");
        ASSERT_TRUE(file.save());
    }
    const HttpReply blank = importFile({{"filePath", outside("a.wav")}, {"folderPath", lib()}, {"title", "   "},
                                        {"assetType", "SFX "}, {"bpm", 120}, {"isFavorite", true}, {"ucsCatID", " DOORWood "}});
    ASSERT_EQ(blank.status, 201) << blank.body;
    const auto a = blank.json();
    // A blank title is an explicit override that clears "From File", while the artist, absent from
    // the request, keeps the file's value.
    EXPECT_FALSE(a.contains("title"));
    EXPECT_EQ(a["artist"], "File Artist");
    EXPECT_EQ(a["bpm"], 120);
    EXPECT_EQ(a["isFavorite"], true);
    EXPECT_EQ(a["ucsCatID"], "DOORWood");
    // "SFX " is trimmed and matched without regard to case, then stored as the number 1.
    EXPECT_EQ(count("SELECT assetType FROM audioAsset WHERE id = " + std::to_string(a["id"].get<int64_t>())), 1);

    // Null counts as not given, so the file's title stays. An empty assetType is no error either
    // and is stored as 0.
    const HttpReply kept = importFile({{"filePath", outside("b.wav")}, {"folderPath", lib()}, {"title", nullptr}, {"assetType", ""}});
    ASSERT_EQ(kept.status, 201);
    EXPECT_EQ(kept.json()["title"], "From File");
    EXPECT_EQ(count("SELECT assetType FROM audioAsset WHERE id = " + std::to_string(kept.json()["id"].get<int64_t>())), 0);

    const HttpReply replaced = importFile({{"filePath", outside("c.wav")}, {"folderPath", lib()}, {"title", " New "}, {"assetType", "music"}});
    EXPECT_EQ(replaced.json()["title"], "New");
}

TEST_F(LocalApiImport, TagsAreLinkedOrCreatedInOrder) {
    // Inserted directly into the database, so the tag exists without a call to the tag store and
    // does not count in createCalls.
    write([](Connection& db) { db.run("INSERT INTO audioTag (title, color) VALUES ('Rain', '#FFFFFF')"); });
    tagEmbedder.failing = {"Bad"};
    const HttpReply reply = importFile({{"filePath", outside("kick.wav")}, {"folderPath", lib()},
                                        {"tags", {"Rain", " rain ", "", "Bad", "Wind", "Rain"}}});
    ASSERT_EQ(reply.status, 201) << reply.body;
    const auto json = reply.json();
    // A set hides duplicates and order. The count of two audioAssetTag rows below is what catches
    // a tag linked twice.
    std::set<std::string> tags(json["tags"].begin(), json["tags"].end());
    // " rain " is the tag Rain in another case: the store hands that tag back, no second one.
    EXPECT_EQ(tags, (std::set<std::string>{"Rain", "Wind"}));
    // Braces around a single string make a JSON array with one element, which is the shape of
    // "warnings". One failed tag neither fails the import nor stops the tags after it.
    EXPECT_EQ(json["warnings"], (nlohmann::json{"Failed to create tag 'Bad': The text model failed."}));
    // The three calls are for "rain", "Bad" and "Wind". The exact title "Rain" is found without
    // the store, both times, and the empty string is skipped.
    EXPECT_EQ(tagStore->createCalls, 3);
    // One refresh serves the whole request, however many tags it creates.
    EXPECT_EQ(tagStore->refreshCalls, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag"), 2);
    // The new tag got the colour of a store that held one tag when it was last fetched: none yet.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Wind' AND color = '#D94C4C'"), 1);
    // The full-text row carries the tags.
    const auto ftsTags = read([&](Connection& db) {
        // The full-text row uses the asset id as its rowid, so exactly one row must come back.
        return db.column("SELECT tags FROM fts_audioAsset WHERE rowid = ?", json["id"].get<int64_t>());
    });
    ASSERT_EQ(ftsTags.size(), 1u);
    EXPECT_TRUE(ftsTags[0].contains("rain", Qt::CaseInsensitive)) << ftsTags[0].toStdString();
}

// Fails the rename of every replacement, as a full disk or a vanished folder would.
struct FailingRename : UserFileIO {
    // Only this step is overridden; the other file operations are inherited. The failure therefore
    // comes at the swap, when the replacement is ready to take the place of the original.
    int rename(const char*, const char*) override {
        errno = EIO;
        return -1;
    }
};

TEST_F(LocalApiImport, WriteBackFailuresAreWarningsAndTheFileStaysWhole) {
    FailingRename failing;
    // The old server must be down before it is replaced, and fileIO must be set before makeServer
    // for the new server to use it. Starting on port 0 lets the system choose a port, so port has
    // to be read again or the requests would go to the old one.
    EXPECT_TRUE(waitFor(server->stop()));
    fileIO = &failing;
    server = makeServer();
    start(*server, 0);
    port = server->boundPort();
    const HttpReply reply = importFile({{"filePath", outside("kick.wav")}, {"folderPath", lib()}, {"writeToFile", true},
                                        {"artist", "Me"}, {"ucsCatID", "DOORWood"}, {"ucsFxName", "Slam"}});
    ASSERT_EQ(reply.status, 201) << reply.body;
    const auto warnings = reply.json()["warnings"];
    // The basic tags and the BEXT chunk are written in separate steps: the failure of the first
    // does not skip the second, and each adds its own warning in that order.
    ASSERT_EQ(warnings.size(), 2u) << reply.body;
    EXPECT_TRUE(warnings[0].get<std::string>().starts_with("Failed to write basic tags into the audio file: "));
    EXPECT_TRUE(warnings[1].get<std::string>().starts_with("Failed to write UCS BEXT chunk into the audio file: "));
    // Equal bytes show that neither step edited the library file in place.
    EXPECT_EQ(contentOf(at("Lib/kick.wav")), contentOf(at("Outside/kick.wav")));
    EXPECT_EQ(QDir(at("Lib")).entryList(QDir::Files | QDir::Hidden), QStringList{"kick.wav"});
}

TEST_F(LocalApiImport, WriteBackStoresTheNewFingerprint) {
    const HttpReply reply = importFile({{"filePath", outside("kick.wav")}, {"folderPath", lib()}, {"writeToFile", true}, {"artist", "Me"}});
    ASSERT_EQ(reply.status, 201) << reply.body;
    EXPECT_FALSE(reply.json().contains("warnings")) << reply.body;
    TagLib::FileRef file(at("Lib/kick.wav").toLocal8Bit().constData());
    EXPECT_EQ(file.tag()->artist().to8Bit(true), "Me");
    // Generated from the file as it is after the tag write. A hash or size recorded at placement
    // and not updated would no longer describe this file.
    const auto hash = FileFingerprint::generate(at("Lib/kick.wav").toStdString());
    ASSERT_TRUE(hash);
    const auto stored = assetNamed("kick.wav");
    EXPECT_EQ(stored->fileHash.toStdString(), *hash);
    EXPECT_EQ(stored->fileSize, QFileInfo(at("Lib/kick.wav")).size());
}

TEST_F(LocalApiImport, EightConcurrentImportsOfOneFileGiveOneAsset) {
    const std::string request = httpRequest("POST", "/asset", body({{"filePath", outside("kick.wav")}, {"folderPath", lib()}}), {host()});
    // The workers run on other threads, so they capture copies of the port and the request and do
    // not touch the fixture.
    const int target = port;
    std::vector<QFuture<HttpReply>> replies;
    // The global thread pool may run fewer than eight at once. The expected counts hold for any
    // overlap, even for requests that run one after another.
    for (int i = 0; i < 8; ++i) replies.push_back(QtConcurrent::run([request, target] { return exchange(target, request); }));
    std::map<int, int> statuses;
    for (auto& reply : replies) {
        ASSERT_TRUE(waitFor(reply, 120000));
        ++statuses[reply.result().status];
    }
    // Which request wins is open. The losers may be stopped by the name or by the fingerprint,
    // since both answer 409.
    EXPECT_EQ(statuses, (std::map<int, int>{{201, 1}, {409, 7}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE fileName = 'kick.wav'"), 1);
    EXPECT_EQ(QDir(at("Lib")).entryList(QDir::Files | QDir::Hidden), QStringList{"kick.wav"});
}

TEST_F(LocalApiImport, FoldersThatDifferOnlyByCaseKeepTheirOwnFiles) {
    // Needs a case-sensitive file system, as otherwise Rain and rain would be one directory. Each
    // holds a file before the scan so that both become library folders.
    wav("Cased/Rain/one.wav", 0.2, 200);
    wav("Cased/rain/two.wav", 0.2, 210);
    scannedRoot("Cased");
    wav("Outside/upper.wav", 0.2, 220);
    wav("Outside/lower.wav", 0.2, 230);
    const HttpReply upper = importFile({{"filePath", outside("upper.wav")}, {"folderPath", at("Cased/Rain").toStdString()}});
    const HttpReply lower = importFile({{"filePath", outside("lower.wav")}, {"folderPath", at("Cased/rain").toStdString()}});
    ASSERT_EQ(upper.status, 201) << upper.body;
    ASSERT_EQ(lower.status, 201) << lower.body;
    EXPECT_TRUE(QFile::exists(at("Cased/Rain/upper.wav")));
    EXPECT_TRUE(QFile::exists(at("Cased/rain/lower.wav")));
    // Looks up the name of the linked folder, because the check is about its exact spelling;
    // QString comparison is case-sensitive.
    const auto folderName = [&](const HttpReply& reply) {
        return read([&](Connection& db) {
            return db.column("SELECT f.name FROM folder f JOIN folderAsset fa ON fa.folderId = f.id WHERE fa.audioAssetId = ?",
                             reply.json()["id"].get<int64_t>());
        });
    };
    EXPECT_EQ(folderName(upper), std::vector<QString>{"Rain"});
    EXPECT_EQ(folderName(lower), std::vector<QString>{"rain"});
}

} // namespace
} // namespace vessa::test

namespace vessa::test {
namespace {

TEST_F(LocalApiImport, ManyTagsAreCreatedUntilTheDeadlineAndThoseStay) {
    EXPECT_TRUE(waitFor(server->stop()));
    // The offset is reset before the server is built, so that its clock does not start with a jump
    // left over from earlier use.
    clockAhead = 0;
    // The 15 seconds are measured on the movable clock, so the test can pass the deadline at once
    // instead of waiting for it.
    server = makeServer(std::chrono::seconds(15), &movedClock);
    start(*server, 0);
    port = server->boundPort();
    // The deadline passes while the 50th tag is being created.
    constexpr int createdInTime = 50;
    tagStore->afterCreate = [&] {
        // Equality makes the clock jump once, at the 50th call. One hour is far beyond the 15
        // seconds, so the time really spent so far does not matter.
        if (tagStore->createCalls == createdInTime)
            moveClockAhead(std::chrono::hours(1));
    };
    nlohmann::json tags = nlohmann::json::array();
    // All titles are distinct, so no tag can be answered by one made earlier, and far more remain
    // than are created before the deadline.
    for (int i = 0; i < 10000; ++i) tags.push_back("t" + std::to_string(i));
    const HttpReply reply = importFile({{"filePath", outside("kick.wav")}, {"folderPath", lib()}, {"tags", tags}});
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"error":"The request did not finish within 15 seconds."})");
    // The handler stops between two tags; the asset and the tags made so far stay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->activeHandlers() == 0; }, 60000));
    // A creation already handed to the store finishes there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("SELECT COUNT(*) FROM audioTag") == tagStore->createCalls; }, 30000));
    EXPECT_EQ(tagStore->createCalls, createdInTime);
    // Unlike a failure before the asset exists, the deadline does not undo the placement.
    // Repeating the request would meet the 409 for a taken name.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset WHERE fileName = 'kick.wav'"), 1);
    EXPECT_TRUE(QFile::exists(at("Lib/kick.wav")));
}

} // namespace
} // namespace vessa::test

namespace vessa::test {
namespace {

TEST_F(LocalApiImport, AFlacTakesItsTagsButNoBextChunk) {
    flac("Outside/snare.flac");
    // Asks for both write steps on a format that supports only one: the genre must be stored
    // although the BEXT step is refused.
    const HttpReply reply = importFile({{"filePath", outside("snare.flac")}, {"folderPath", lib()}, {"writeToFile", true},
                                        {"genre", "Perc"}, {"ucsCatID", "DOORWood"}});
    ASSERT_EQ(reply.status, 201) << reply.body;
    EXPECT_EQ(reply.json()["warnings"],
              (nlohmann::json{"Failed to write UCS BEXT chunk into the audio file: The file is not a standard WAV (RIFF/WAVE) file."}));
    TagLib::FileRef file(at("Lib/snare.flac").toLocal8Bit().constData());
    EXPECT_EQ(file.tag()->genre().to8Bit(true), "Perc");
    // The fingerprint must follow the successful tag write even though the step after it ended in
    // a warning.
    EXPECT_EQ(assetNamed("snare.flac")->fileHash.toStdString(), *FileFingerprint::generate(at("Lib/snare.flac").toStdString()));
}

} // namespace
} // namespace vessa::test
