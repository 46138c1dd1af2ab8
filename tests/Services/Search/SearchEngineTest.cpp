// The engine on a small library built through the real migrator: two roots with subfolders, a
// collection, tags, UCS CatIDs and chunks with hand-made unit vectors, searched with a fake text
// encoder whose cosines are known, so every score is exact. Also the row mapping on crafted rows.
#include "Services/Library/LibraryManager.h"
#include "Services/Search/APIFormats.h"
#include "Services/Search/SearchEngine.h"

#include "../Database/TestDatabase.h"
#include "../Metadata/UcsFixture.h"

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioChunk.h"
#include "DataModels/AudioTag.h"
#include "DataModels/Folder.h"
#include "DataModels/RecordCoding.h"
#include "Extensions/Bookmark.h"
#include "Extensions/StringTokenText.h"
#include "Services/Database/DatabaseManager.h"

#include <QDir>

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <iostream>
#include <set>

using namespace vessa;

namespace {

using Vector = std::vector<float>;

// All components but one stay zero, so two units with different indexes have cosine 0 and a unit
// with itself has cosine 1. The index must lie in 0 to 1023.
Vector unit(int index) {
    Vector v(1024, 0.0f);
    v[static_cast<std::size_t>(index)] = 1.0f;
    return v;
}
// A unit vector whose cosine with unit(along) is `cosine`.
Vector tilted(int along, int away, float cosine) {
    // The two indexes must differ, since the second write would otherwise replace the first.
    Vector v(1024, 0.0f);
    v[static_cast<std::size_t>(along)] = cosine;
    // The rest of the length goes to the second axis so that the norm stays 1. For cosine 0.95
    // this component is about 0.312, because 0.9025 + 0.0975 = 1.
    v[static_cast<std::size_t>(away)] = std::sqrt(1.0f - cosine * cosine);
    return v;
}
// 4096 bytes are 1024 floats of four bytes each, so the vector must hold all 1024 values.
// QByteArray copies them, so the blob outlives the vector.
QByteArray blob(const Vector& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), 4096); }

// Keyword → vectors; three rows without an intent, the first one with an intent.
class KeywordEmbedder : public TextEmbedder {
public:
    // Every call is recorded under the lock before the installed check, so a refused call also
    // shows up in calls. Tests read that list to see whether, how often and with which intent the
    // engine asked for vectors.
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>& texts, bool optimize,
                                         std::optional<AudioIntent> intent) override {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(optimize);
        EXPECT_EQ(texts.size(), 1u);
        calls.push_back({texts.at(0), intent});
        if (!installed) return std::unexpected(VessaError::modelNotInstalled());
        std::vector<Vector> rows;
        // Each row equals one chunk of a different asset: 10 belongs to thunder, 11 to pad and 12
        // to beat. Any text besides the two keywords gets axes 40 to 42, which no fixture chunk
        // uses, so its hits can only come from full text.
        if (texts[0] == "thunder") rows = {unit(10), unit(11), unit(12)};
        else if (texts[0] == "wet") rows = {unit(20), unit(20), unit(20)};
        else rows = {unit(40), unit(41), unit(42)};
        // Keeps the first row only, so "thunder" with an intent can no longer reach the chunks of
        // pad and beat on axes 11 and 12.
        if (intent) rows.resize(1);
        Embeddings out(rows.size(), 1024);
        for (std::size_t r = 0; r < rows.size(); ++r) std::copy(rows[r].begin(), rows[r].end(), out.row(r));
        return out;
    }
    // One recorded request, with the intent left empty when the engine passed none.
    struct Call {
        std::string text;
        std::optional<AudioIntent> intent;
    };
    std::mutex mutex;
    std::vector<Call> calls;
    bool installed = true;
};

// The fixture fills this by position in brace lists, so a field inserted in the middle or moved
// would shift the values in the add calls. New fields belong at the end, with a default.
struct NewAsset {
    QString fileName;
    AssetType type = AssetType::sfx;
    std::optional<int64_t> folder;
    std::optional<QString> ucsCatID;
    std::optional<QString> artist;
    std::vector<Vector> chunks;
    QString format = "wav";
    int64_t sampleRate = 48000;
};

// Named so that its cases are the "SearchEngine." suite; inside, the engine is vessa::SearchEngine.
class SearchEngine : public ::testing::Test {
protected:
    // Runs the work in one write of the pool and unwraps the result. The deduced return type lets
    // a helper hand back an id, while helpers with nothing to report return 0.
    template <typename F>
    auto write(F work) {
        return test::expectValue(library->dbPool().write(work));
    }
    // The order of the steps matters: folders come before the assets linked to them, and assets
    // and tags before the links between them. The order in which assets are added also fixes their
    // age and duration, which the listing and sorting tests rely on.
    void SetUp() override {
        library = test::openLibrary(dir.filePath("db.sqlite"));
        ASSERT_TRUE(library);
        catalogue = ucsFolder.manager();
        // The lambda reads minScore whenever the engine asks for it, so a test can change the
        // threshold after the engine has been built.
        engine = std::make_unique<vessa::SearchEngine>(*library, *catalogue, embedder, [this] { return minScore; });
        // mkpath also makes the parents, so these two calls create all five folders on disk.
        QDir(dir.path()).mkpath("RootA/Sub/Deep");
        QDir(dir.path()).mkpath("RootB/Inner");
        rootA = folder("RootA", std::nullopt, FolderType::local, dir.filePath("RootA"));
        sub = folder("Sub", rootA, FolderType::local, dir.filePath("RootA/Sub"));
        deep = folder("Deep", sub, FolderType::local, dir.filePath("RootA/Sub/Deep"));
        rootB = folder("RootB", std::nullopt, FolderType::local, dir.filePath("RootB"));
        inner = folder("Inner", rootB, FolderType::local, dir.filePath("RootB/Inner"));
        collection = folder("Coll", std::nullopt, FolderType::collection, {});

        // Against unit(0) the chunks here have cosines 1 and 0.95, those of doorCreak 0.9 and of
        // thunder 0.85. These four values give the scores 100, 75, 50 and 25 in the vector tests.
        doorSlam = add({"Door Slam 01.wav", AssetType::sfx, rootA, "DOORWood", {}, {unit(0), tilted(0, 1, 0.95f)}});
        doorCreak = add({"Door Creak.wav", AssetType::sfx, sub, "DOORMetl", {}, {tilted(0, 2, 0.9f)}});
        // Cosine 0.14 with the "wet" axis is far too low for a vector similarity search but sits
        // in the middle of the range used for text prompts, so its score tells which range was
        // applied.
        rainLoop = add({"Rain Loop.wav", AssetType::sfx, deep, "RAIN", {}, {tilted(20, 21, 0.14f)}});
        thunder = add({"Thunder Roll.wav", AssetType::sfx, rootB, {}, {}, {unit(10), tilted(0, 3, 0.85f)}});
        // The artist is the only place where this asset mentions "hinge", so finding it by that
        // word proves that more than file names are searched.
        pad = add({"Ambient Pad.wav", AssetType::music, inner, {}, QString("Hinge Band"), {unit(11)}});
        beat = add({"Beat.wav", AssetType::music, rootB, {}, {}, {unit(12)}});
        // Has no local folder and no chunks; it belongs to the collection only, so no path on disk
        // can be built for it.
        collected = add({"Collected.wav", AssetType::sfx, std::nullopt, {}, {}, {}});
        link(collection, collected);
        // These 23 make the library 30 assets in all. They are the newest, have no chunks and are
        // stored as "aif", so they fill pages without disturbing vector scores or filters on the
        // WAV format.
        for (int i = 0; i < 23; ++i)
            fillers.push_back(add({QString("Filler %1.aif").arg(i, 2, 10, QChar('0')), AssetType::unknown, rootB, {}, {}, {},
                                   "aif", 44100}));
        // Ids are given out in the order A, B, C while doorSlam is linked in the order B, A, C. A
        // result sorted by id or by title would therefore differ from one in link order.
        const int64_t a = tag("A"), b = tag("B"), c = tag("C");
        // The colour must equal what tag() builds from the title: "#0000" followed by "A" twice.
        tagA = AudioTag{a, "A", "#0000AA"};
        for (int64_t t : {b, a, c}) linkTag(doorSlam, t);
        linkTag(pad, a);
    }

    // An empty path leaves the bookmark unset, as for the collection. The id is read after the
    // insert, which fills it in on f.
    int64_t folder(const QString& name, std::optional<int64_t> parent, FolderType type, const QString& path) {
        Folder f;
        f.name = name;
        f.parentId = parent;
        f.type = type;
        if (!path.isEmpty()) f.bookmarkData = makeBookmark(path);
        return write([&](Connection& db) {
            FolderTable::insert(db, f);
            return *f.id;
        });
    }
    void link(int64_t folderId, int64_t assetId) {
        write([&](Connection& db) {
            db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", folderId, assetId);
            return 0;
        });
    }
    // The title is remembered under the new id because linkTag looks it up there, so a tag has to
    // be created here before it can be linked.
    int64_t tag(const QString& title) {
        AudioTag t{std::nullopt, title, "#0000" + title + title};
        const int64_t id = write([&](Connection& db) {
            TagTable::insert(db, t);
            return *t.id;
        });
        tagTitles[id] = title;
        return id;
    }
    // Works only for assets made by add and tags made by tag, as at() throws for an unknown id.
    void linkTag(int64_t assetId, int64_t tagId) {
        write([&](Connection& db) {
            db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", assetId, tagId);
            // The hub rewrites the full-text row with the asset's tag titles in link order.
            auto& [asset, titles] = written.at(assetId);
            // The binding refers to the stored entry, so titles pile up over the calls: doorSlam
            // is indexed with B, then B A, then B A C.
            titles << tagTitles.at(tagId);
            LibraryManager::syncFTS(asset, titles, db);
            return 0;
        });
    }
    // Writes the asset, its full-text rows and its chunks in a single write, then links the
    // folder. The name doubles as the hash, so different names give different hashes.
    int64_t add(const NewAsset& wanted) {
        AudioAsset asset;
        asset.assetType = wanted.type;
        asset.fileName = wanted.fileName;
        asset.fileHash = wanted.fileName;
        asset.format = wanted.format;
        // The counter is raised here and used again for the date below, so this line must come
        // first. The first asset, doorSlam, lasts 2 seconds and is dated 01:00; doorCreak lasts 3
        // seconds and is dated 02:00.
        asset.duration = 1.0 + static_cast<double>(++added);
        asset.sampleRate = wanted.sampleRate;
        asset.channels = 2;
        asset.bitDepth = 24;
        asset.fileSize = 1000;
        asset.artist = wanted.artist;
        asset.ucsCatID = wanted.ucsCatID;
        // Newer with every asset, so the listing order is known.
        asset.dateAdded = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(3600 * added);
        const int64_t id = write([&](Connection& db) {
            AssetTable::insert(db, asset);
            const int64_t assetId = *asset.id;
            // Both full-text rows through the library hub, as an import writes them.
            LibraryManager::syncFTS(asset, {}, db);
            // Stored after the insert, so the copy already carries its id when linkTag indexes it
            // again.
            written[assetId] = {asset, {}};
            for (const Vector& v : wanted.chunks) {
                db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, ?)", assetId, std::string("[[0,10]]"));
                // The vector takes the rowid of the chunk inserted just before, which is how the
                // two tables are joined. Another insert between these two lines would tie the
                // vector to the wrong row.
                db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), blob(v));
            }
            return assetId;
        });
        // Runs after the write above has returned, because link opens a write of its own.
        if (wanted.folder) link(*wanted.folder, id);
        return id;
    }

    // A failure is reported but does not stop the test, and an empty page comes back. Tests that
    // expect an error call the engine directly instead.
    SearchPage search(const SearchCriteria& criteria, int64_t offset = 0, int64_t limit = 50) {
        auto page = engine->fetchSearchResults(criteria, offset, limit);
        EXPECT_TRUE(page.has_value()) << (page ? "" : page.error().description());
        return page ? *page : SearchPage{};
    }
    static std::vector<int64_t> ids(const SearchPage& page) {
        std::vector<int64_t> out;
        for (const auto& row : page.rows) out.push_back(row.id);
        return out;
    }
    // Drops order and duplicates, so tests that care about either compare ids() instead.
    static std::set<int64_t> idSet(const SearchPage& page) {
        auto list = ids(page);
        return {list.begin(), list.end()};
    }
    // Returns null when the asset is not on the page. The pointer refers into the page, so it must
    // not be kept longer than the page itself.
    static const SearchResultFile* find(const SearchPage& page, int64_t id) {
        for (const auto& row : page.rows)
            if (row.id == id) return &row;
        return nullptr;
    }
    // A query by vectors alone, without text; tests add text afterwards to get a mixed search.
    SearchCriteria similar(std::vector<Vector> vectors) {
        SearchCriteria c;
        std::vector<QByteArray> blobs;
        for (const auto& v : vectors) blobs.push_back(blob(v));
        c.queryVectors = blobs;
        return c;
    }

    // Declared first and so destroyed last, after the database inside it has been closed.
    QTemporaryDir dir;
    vessa::testing::CatalogueFolder ucsFolder;
    std::unique_ptr<DatabaseManager> library;
    std::unique_ptr<UCSManager> catalogue;
    KeywordEmbedder embedder;
    // Zero lets even weak matches through, so tests see each score unless they raise the threshold
    // themselves.
    std::optional<double> minScore = 0.0;
    // Holds references to the members above and a lambda that reads minScore. Being declared after
    // them, it is destroyed before them.
    std::unique_ptr<vessa::SearchEngine> engine;
    // What the fixture wrote, for the hub's full-text rows: each asset with its tag titles.
    std::map<int64_t, std::pair<AudioAsset, QStringList>> written;
    std::map<int64_t, QString> tagTitles;
    int added = 0;
    int64_t rootA = 0, sub = 0, deep = 0, rootB = 0, inner = 0, collection = 0;
    int64_t doorSlam = 0, doorCreak = 0, rainLoop = 0, thunder = 0, pad = 0, beat = 0, collected = 0;
    std::vector<int64_t> fillers;
    AudioTag tagA;
};

// For scores that should land exactly on 100. Scores of tilted vectors use the looser 0.01, since
// a rounding error in the cosine is magnified when a narrow range is stretched to 0 to 100.
constexpr float kTolerance = 1e-3f;


TEST_F(SearchEngine, ListingIsNewestFirstEvenWhenAscending) {
    SearchCriteria c;
    // Text made of white space only counts as no text, so this is a plain listing and not a scored
    // search.
    c.text = " \n ";
    c.isAscending = true;
    const SearchPage page = search(c, 0, 5);
    EXPECT_FALSE(page.hasComputedVector);
    ASSERT_EQ(page.rows.size(), 5u);
    EXPECT_EQ(ids(page), (std::vector<int64_t>{fillers[22], fillers[21], fillers[20], fillers[19], fillers[18]}));
    for (const auto& row : page.rows) {
        EXPECT_EQ(row.bestScore, 0.0f);
        EXPECT_TRUE(row.matches.empty());
    }
    // Offset 28 of 30 assets leaves the two oldest, although 50 were asked for.
    const SearchPage next = search(c, 28, 50);
    EXPECT_EQ(ids(next), (std::vector<int64_t>{doorCreak, doorSlam}));
    EXPECT_TRUE(embedder.calls.empty());
}

TEST_F(SearchEngine, FileNameTargetUsesTheFileNameTableOnlyWithoutScores) {
    SearchCriteria c;
    c.text = "door";
    c.target = SearchTarget::fileName;
    const SearchPage page = search(c);
    EXPECT_FALSE(page.hasComputedVector);
    EXPECT_EQ(idSet(page), (std::set<int64_t>{doorSlam, doorCreak}));
    for (const auto& row : page.rows) EXPECT_EQ(row.bestScore, 0.0f);
    c.text = "hinge"; // only in an artist
    EXPECT_TRUE(search(c).rows.empty());
    EXPECT_TRUE(embedder.calls.empty());
}

// The scored search sorts by every option's columns, with the same rows as by best match.
TEST_F(SearchEngine, ScoredSearchSortsByEveryOption) {
    SearchCriteria c;
    c.text = "door";
    c.target = SearchTarget::fileName;
    // The rows by best match are the reference, as sorting may change the order but must neither
    // lose nor add a row.
    const std::set<int64_t> best = idSet(search(c));
    ASSERT_EQ(best, (std::set<int64_t>{doorSlam, doorCreak}));
    // Runs through the whole option table, so an option added later is tested here without any
    // change.
    for (const SortOptionInfo& info : kSortOptions)
        for (bool ascending : {true, false}) {
            c.sortOption = info.option;
            c.isAscending = ascending;
            EXPECT_EQ(idSet(search(c)), best) << info.rawValue << (ascending ? " ascending" : " descending");
        }
    c.sortOption = SortOption::name;
    c.isAscending = true;
    EXPECT_EQ(ids(search(c)), (std::vector<int64_t>{doorCreak, doorSlam}));
    c.isAscending = false;
    EXPECT_EQ(ids(search(c)), (std::vector<int64_t>{doorSlam, doorCreak}));
    c.sortOption = SortOption::duration; // one second longer with every asset added
    // Longest first: doorCreak has 3 seconds and doorSlam has 2.
    EXPECT_EQ(ids(search(c)), (std::vector<int64_t>{doorCreak, doorSlam}));
    c.isAscending = true;
    EXPECT_EQ(ids(search(c)), (std::vector<int64_t>{doorSlam, doorCreak}));
}

TEST_F(SearchEngine, TargetAllRunsThreeNearestNeighbourSelectsAndBothTextTables) {
    SearchCriteria c;
    c.text = "thunder";
    const SearchPage page = search(c);
    EXPECT_TRUE(page.hasComputedVector);
    // One asset per prompt vector: three selects ran.
    for (int64_t id : {thunder, pad, beat}) {
        const SearchResultFile* row = find(page, id);
        ASSERT_TRUE(row) << id;
        EXPECT_NEAR(row->aiScore, 100.0f, kTolerance);
        EXPECT_NEAR(row->bestScore, 100.0f, kTolerance);
    }
    // The three vectors come from a single request to the embedder.
    ASSERT_EQ(embedder.calls.size(), 1u);
    EXPECT_FALSE(embedder.calls[0].intent.has_value());

    // Both full-text tables: a file-name hit and an artist-only hit.
    c.text = "hinge";
    // The prompt vectors of "hinge" match no chunk, so pad can only come from its artist field;
    // "roll" below can likewise only come from the file name of thunder.
    const SearchPage hinge = search(c);
    EXPECT_TRUE(find(hinge, pad));
    c.text = "roll";
    EXPECT_TRUE(find(search(c), thunder));
}

TEST_F(SearchEngine, IntentFollowsTargetAndSmartGroup) {
    struct Case {
        SearchTarget target;
        SearchScope scope;
        std::optional<AudioIntent> intent;
        std::set<int64_t> found;
    };
    // A target of its own decides the intent, even inside a smart group of the other kind, as the
    // row with music inside sfx shows. The group decides only when the target is all, and semantic
    // outside a group gives no intent.
    const Case cases[] = {
        {SearchTarget::all, SearchScope::smartGroup(SmartGroup::music), AudioIntent::music, {}},
        {SearchTarget::all, SearchScope::smartGroup(SmartGroup::sfx), AudioIntent::sound, {}},
        {SearchTarget::sfx, SearchScope::all(), AudioIntent::sound, {}},
        {SearchTarget::music, SearchScope::smartGroup(SmartGroup::sfx), AudioIntent::music, {}},
        {SearchTarget::semantic, SearchScope::all(), std::nullopt, {}},
    };
    for (const Case& k : cases) {
        // The calls pile up over the life of the fixture, so they are cleared to let each case see
        // exactly one.
        embedder.calls.clear();
        SearchCriteria c;
        c.text = "thunder";
        c.target = k.target;
        c.scope = k.scope;
        const SearchPage page = search(c);
        ASSERT_EQ(embedder.calls.size(), 1u);
        EXPECT_EQ(embedder.calls[0].intent, k.intent) << rawValue(k.target).toStdString();
    }
    // One vector with an intent: only the first prompt's asset, and the sfx restriction applies.
    SearchCriteria sfx;
    sfx.text = "thunder";
    sfx.target = SearchTarget::sfx;
    EXPECT_EQ(idSet(search(sfx)), (std::set<int64_t>{thunder}));
}

TEST_F(SearchEngine, SemanticRunsNoFullTextAndAndWithVectorsJoinsInner) {
    SearchCriteria semantic;
    semantic.text = "hinge";
    semantic.target = SearchTarget::semantic;
    EXPECT_TRUE(search(semantic).rows.empty()) << "the artist match is full-text only";

    // Text and vectors are joined with OR by default. Here thunder has cosine 0.85 but no "door"
    // in its name, so it depends on the vector side alone.
    SearchCriteria orSearch = similar({unit(0)});
    orSearch.text = "door";
    const SearchPage outer = search(orSearch);
    EXPECT_TRUE(find(outer, thunder)) << "vector side only";
    EXPECT_TRUE(find(outer, doorSlam));

    SearchCriteria andSearch = orSearch;
    andSearch.searchTokenConnection = SearchTokenConnection::andConnection;
    // With AND an asset must be found by both sides. The two doors are, while thunder drops out
    // for lack of a text match.
    EXPECT_EQ(idSet(search(andSearch)), (std::set<int64_t>{doorSlam, doorCreak}));

    andSearch.target = SearchTarget::semantic;
    EXPECT_TRUE(search(andSearch).rows.empty()) << "no text side under semantic";
}

TEST_F(SearchEngine, TagPillWithoutTextIsAFilter) {
    SearchCriteria c;
    c.selectedTags = {tagA};
    const SearchPage page = search(c);
    EXPECT_FALSE(page.hasComputedVector);
    // This is the listing order, newest first, since pad was added after doorSlam. Nothing is
    // scored.
    EXPECT_EQ(ids(page), (std::vector<int64_t>{pad, doorSlam}));
}

TEST_F(SearchEngine, OrTokensScoreHundredAndThirty) {
    minScore = 30;
    SearchCriteria c;
    // Matches nothing itself, but having text at all turns the pills from filters into scored
    // tokens, so each row below owes its score to a pill.
    c.text = "zzzz";
    c.selectedTags = {tagA};
    c.selectedUCS = {UCSToken{"DOORS", QString("METAL"), "DOORMetl", {}, {}, {}, {}}};
    const SearchPage page = search(c);
    ASSERT_EQ(idSet(page), (std::set<int64_t>{doorSlam, pad, doorCreak}));
    EXPECT_EQ(find(page, doorSlam)->textScore, 100.0f);
    EXPECT_EQ(find(page, pad)->bestScore, 100.0f);
    // The category token alone gives 30, which equals the minimum, so the threshold is inclusive.
    // A hit by the tag gives 100.
    EXPECT_EQ(find(page, doorCreak)->bestScore, 30.0f);
    EXPECT_EQ(page.rows.back().id, doorCreak);
}

TEST_F(SearchEngine, MinimumScoreDropsPartialNameMatchesOnly) {
    SearchCriteria c;
    c.text = "hinge"; // a synonym of DOORWood, and an artist's name
    minScore = 30;
    const SearchPage filtered = search(c);
    // The artist match of pad stays, while doorSlam, reached only through the synonym, scores 20
    // and falls below 30.
    EXPECT_EQ(idSet(filtered), (std::set<int64_t>{pad}));
    EXPECT_GE(find(filtered, pad)->textScore, 30.0f);

    minScore = 0;
    const SearchPage all = search(c);
    EXPECT_EQ(idSet(all), (std::set<int64_t>{pad, doorSlam}));
    EXPECT_EQ(find(all, doorSlam)->textScore, 20.0f);

    minScore = std::nan(""); // counts as absent: 30
    EXPECT_EQ(engine->minimumScore(), 30.0f);
    minScore = std::nullopt;
    EXPECT_EQ(engine->minimumScore(), 30.0f);
    // Values outside 0 to 100 are clamped to the nearer end, in contrast to a missing or NaN
    // value, which gets the default.
    minScore = 250;
    EXPECT_EQ(engine->minimumScore(), 100.0f);
    minScore = -4;
    EXPECT_EQ(engine->minimumScore(), 0.0f);
}

TEST_F(SearchEngine, FolderScopeIsRecursiveAndLocalOnly) {
    SearchCriteria c;
    c.scope = SearchScope::folder(rootA);
    const SearchPage page = search(c);
    // Takes in the folder itself, its child and its grandchild, and nothing from RootB.
    EXPECT_EQ(ids(page), (std::vector<int64_t>{rainLoop, doorCreak, doorSlam}));
    const SearchResultFile* rain = find(page, rainLoop);
    ASSERT_TRUE(rain);
    EXPECT_EQ(rain->folderPath, QString("RootA/Sub/Deep"));
    EXPECT_EQ(rain->absoluteURL, QUrl::fromLocalFile(dir.filePath("RootA/Sub/Deep/Rain Loop.wav")));
    EXPECT_EQ(find(page, doorSlam)->absoluteURL, QUrl::fromLocalFile(dir.filePath("RootA/Door Slam 01.wav")));
    EXPECT_EQ(find(page, doorSlam)->libraryRelativePath(), "RootA/Door Slam 01.wav");

    c.isLocalSearch = false;
    // With local search off the folder scope no longer applies, so all 7 named assets and 23
    // fillers come back.
    EXPECT_EQ(search(c).rows.size(), 30u);

    SearchCriteria coll;
    coll.scope = SearchScope::folder(collection);
    const SearchPage collPage = search(coll);
    ASSERT_EQ(ids(collPage), std::vector<int64_t>{collected});
    // A collection gives its members no location: the asset is listed, but path, URL and bookmark
    // stay empty.
    EXPECT_FALSE(collPage.rows[0].absoluteURL.has_value());
    EXPECT_FALSE(collPage.rows[0].folderPath.has_value());
    EXPECT_TRUE(collPage.rows[0].bookmarkData.isEmpty());
    EXPECT_EQ(collPage.rows[0].displayName(), "Collected");
}

TEST_F(SearchEngine, RowsCarryTagsInLinkOrderAndMatchScores) {
    const SearchPage page = search(similar({unit(0)}));
    EXPECT_TRUE(page.hasComputedVector);
    const SearchResultFile* slam = find(page, doorSlam);
    ASSERT_TRUE(slam);
    ASSERT_EQ(slam->tags.size(), 3u);
    EXPECT_EQ(slam->tags[0].title, "B");
    EXPECT_EQ(slam->tags[1].title, "A");
    EXPECT_EQ(slam->tags[2].title, "C");
    ASSERT_EQ(slam->matches.size(), 2u) << "listed once with both chunks";
    std::vector<float> scores{slam->matches[0].score, slam->matches[1].score};
    // The order of the matches within a row is not fixed here, so the scores are sorted before
    // they are compared.
    std::sort(scores.begin(), scores.end());
    EXPECT_NEAR(scores[1], 100.0f, kTolerance) << "distance 0";
    // The scale is linear from cosine 0.8 to 1: (0.95 - 0.8) / 0.2 = 0.75. In the same way 0.9
    // gives 50 and 0.85 gives 25 below.
    EXPECT_NEAR(scores[0], 75.0f, 0.01f);
    EXPECT_EQ(slam->matches[0].segments, (std::vector<std::vector<double>>{{0, 10}}));
    EXPECT_NEAR(find(page, doorCreak)->aiScore, 50.0f, 0.01f);
    EXPECT_NEAR(find(page, thunder)->aiScore, 25.0f, 0.01f);
    EXPECT_EQ(page.rows.front().id, doorSlam);
    // Scored pages climb to their roots as listings do.
    EXPECT_EQ(slam->folderPath, QString("RootA"));
    EXPECT_EQ(find(page, doorCreak)->absoluteURL, QUrl::fromLocalFile(dir.filePath("RootA/Sub/Door Creak.wav")));
    EXPECT_EQ(find(page, thunder)->folderPath, QString("RootB"));
}

TEST_F(SearchEngine, EmptyQueryVectorsUseTheTextRange) {
    SearchCriteria c;
    // Present but empty must count as absent. Otherwise the search would have no vectors, or would
    // measure the text vectors on the narrow similarity range, where cosine 0.14 scores nothing.
    c.queryVectors = std::vector<QByteArray>{};
    c.text = "wet";
    c.target = SearchTarget::semantic;
    const SearchPage page = search(c);
    // All three prompt vectors hit the same chunk, yet the asset is listed once.
    ASSERT_EQ(ids(page), std::vector<int64_t>{rainLoop});
    EXPECT_NEAR(page.rows[0].aiScore, 50.0f, 0.01f);
}

TEST_F(SearchEngine, SixHundredVectorsRunInOneScan) {
    // The first 599 vectors match no chunk and only the last one does, so doorSlam is found only
    // if the whole list is searched.
    std::vector<Vector> vectors(599, unit(50));
    vectors.push_back(unit(0));
    const SearchPage page = search(similar(vectors));
    EXPECT_TRUE(find(page, doorSlam));
}

TEST_F(SearchEngine, MalformedQueryVectorsFailBeforeAnySql) {
    Vector withNaN = unit(0);
    withNaN[5] = std::nanf("");
    // One blob is a byte short, one is too long but follows a good one, and one has the right size
    // but holds a NaN. The second case shows that checking the first blob alone is not enough.
    const std::vector<QByteArray> bad[] = {
        {QByteArray(4095, '\0')},
        {blob(unit(0)), QByteArray(4100, '\0')},
        {blob(withNaN)},
    };
    for (const auto& vectors : bad) {
        SearchCriteria c;
        c.queryVectors = vectors;
        auto page = engine->fetchSearchResults(c, 0, 50);
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().kind(), VessaError::Kind::invalidQueryVector);
    }
}

TEST_F(SearchEngine, FolderCycleCannotHangASearch) {
    const int64_t x = folder("X", std::nullopt, FolderType::local, {});
    const int64_t y = folder("Y", x, FolderType::local, {});
    // The loop can only be closed afterwards, since X must exist before Y can name it as parent.
    write([&](Connection& db) {
        db.run("UPDATE folder SET parentId = ? WHERE id = ?", y, x);
        return 0;
    });
    const int64_t looped = add({"Looped.wav", AssetType::sfx, y, {}, {}, {}});
    SearchCriteria c;
    c.scope = SearchScope::folder(x);
    const SearchPage page = search(c);
    // The walk down from X comes back to X, yet the asset appears once. Neither folder has a
    // bookmark, so no URL can be built.
    ASSERT_EQ(ids(page), std::vector<int64_t>{looped});
    EXPECT_FALSE(page.rows[0].absoluteURL.has_value());
}

TEST_F(SearchEngine, WithoutTheModelTextStillRanksButSemanticFails) {
    // From here on the embedder answers with an error instead of vectors.
    embedder.installed = false;
    SearchCriteria c;
    c.text = "door";
    const SearchPage page = search(c);
    EXPECT_TRUE(page.hasComputedVector);
    EXPECT_TRUE(find(page, doorSlam));
    EXPECT_GT(find(page, doorSlam)->textScore, 0.0f);

    // A semantic search has no text side to fall back on, so the embedder's error is passed on to
    // the caller.
    c.target = SearchTarget::semantic;
    auto semantic = engine->fetchSearchResults(c, 0, 50);
    ASSERT_FALSE(semantic.has_value());
    EXPECT_EQ(semantic.error().kind(), VessaError::Kind::modelNotInstalled);
    EXPECT_EQ(semantic.error().description(), "The sound model is not installed");
}

// Text pages are cut from the ranking and only then given their paths and tags: every row must
// still carry its own asset's folder (fillers sit in RootB, whose id is not theirs), later pages
// must continue where the first stopped, and a full-text row left without its asset must not
// take a place on a page.
TEST_F(SearchEngine, TextPagesCarryTheirOwnPathsAndContinueAcrossPages) {
    // Leaves ranking to the text side alone.
    embedder.installed = false;
    write([](Connection& db) {
        // The id belongs to no asset, but the token matches the query, so this row competes for a
        // place with the 23 real fillers.
        db.run("INSERT INTO fts_fileNameSearch (rowid, tokens) VALUES (?, ?)", int64_t(9999), std::string("filler"));
        return 0;
    });
    for (SortOption sort : {SortOption::bestMatch, SortOption::name}) {
        for (SearchTarget target : {SearchTarget::all, SearchTarget::fileName}) {
            SearchCriteria c;
            c.text = "filler";
            c.target = target;
            c.sortOption = sort;
            const std::string label = rawValue(sort).toStdString() + " " + rawValue(target).toStdString();
            std::vector<int64_t> paged;
            // Offsets 0, 10 and 20 give pages of 10, 10 and 3 rows.
            for (int64_t offset = 0; offset < 30; offset += 10) {
                const SearchPage page = search(c, offset, 10);
                for (const SearchResultFile& row : page.rows) {
                    paged.push_back(row.id);
                    EXPECT_EQ(row.folderPath, QString("RootB")) << label << " " << row.id;
                    EXPECT_EQ(row.absoluteURL, QUrl::fromLocalFile(dir.filePath("RootB/" + row.fileName))) << label;
                }
            }
            // The pages put together must equal one large page in the same order. Rows with equal
            // scores therefore need a stable order from call to call, or one could appear twice
            // and another be skipped.
            EXPECT_EQ(paged, ids(search(c, 0, 50))) << label;
            EXPECT_EQ(std::set<int64_t>(paged.begin(), paged.end()),
                      std::set<int64_t>(fillers.begin(), fillers.end())) << label;
        }
    }
    // The tags of a scored text row are its own as well.
    SearchCriteria pad;
    pad.text = "ambient";
    const SearchPage page = search(pad);
    // The local criteria named pad hide the fixture's member, hence the explicit this.
    ASSERT_EQ(ids(page), std::vector<int64_t>{this->pad});
    ASSERT_EQ(page.rows[0].tags.size(), 1u);
    EXPECT_EQ(page.rows[0].tags[0].title, "A");
    EXPECT_EQ(page.rows[0].folderPath, QString("RootB/Inner"));
}

TEST_F(SearchEngine, BadTextAndHugeFiltersNeverCrash) {
    // These are pieces of full-text query syntax: quotes, a prefix star, an open NEAR, a column
    // filter and bare operators. They must be taken as plain words, and finding no row is fine as
    // long as the call succeeds.
    for (QString text : {QString(R"(""")"), QString("*"), QString("NEAR("), QString("a : b"), QString("AND OR NOT")}) {
        SearchCriteria c;
        c.text = text;
        auto page = engine->fetchSearchResults(c, 0, 50);
        EXPECT_TRUE(page.has_value()) << text.toStdString() << ": " << (page ? "" : page.error().description());
    }
    SearchCriteria longText;
    QStringList words;
    for (int i = 0; i < 10000; ++i) words << QString("w%1").arg(i);
    longText.text = words.join(' ');
    longText.target = SearchTarget::fileName;
    for (SearchTarget target : {SearchTarget::fileName, SearchTarget::all}) {
        longText.target = target;
        auto page = engine->fetchSearchResults(longText, 0, 50);
        EXPECT_TRUE(page.has_value()) << (page ? "" : page.error().description());
    }

    // Past the build's variable limit the statement fails with a typed error; below it, it runs.
    SearchCriteria many;
    for (int i = 0; i < 40000; ++i) many.selectedFormats.insert(QString("f%1").arg(i));
    many.selectedFormats.insert("wav");
    auto huge = engine->fetchSearchResults(many, 0, 50);
    // The limit depends on how SQLite was built, so both outcomes are accepted. If the statement
    // runs, "wav" is the only listed format in the library, and the 7 named assets have it.
    if (huge) EXPECT_EQ(huge->rows.size(), 7u);
    else EXPECT_EQ(huge.error().kind(), VessaError::Kind::database) << huge.error().description();
}

TEST_F(SearchEngine, AFormatFindsEverySpellingOfItsContainerInAnyCase) {
    // The fixture's WAVs are stored "wav", as the fallback reader used to store them; the tag
    // reader stores "WAVE". The filter choice is upper case, an API request in any case.
    const int64_t wave = add({"Wind.wav", AssetType::sfx, rootB, {}, {}, {}, "WAVE"});
    const int64_t vorbis = add({"Bell.ogg", AssetType::sfx, rootB, {}, {}, {}, "Ogg Vorbis"});
    const int64_t oldOgg = add({"Gong.ogg", AssetType::sfx, rootB, {}, {}, {}, "ogg"});
    const std::set<int64_t> wavs{doorSlam, doorCreak, rainLoop, thunder, pad, beat, collected, wave};
    const std::set<int64_t> aiffs(fillers.begin(), fillers.end());
    // WAV and AIFF have several spellings that are treated as one, whereas OGG and OGG VORBIS stay
    // apart. The last row checks that a format without assets gives an empty result rather than an
    // unfiltered one.
    const struct {
        QSet<QString> formats;
        std::set<int64_t> expected;
    } rows[] = {
        {{"WAVE"}, wavs},
        {{"WAV"}, wavs},
        {{"wave"}, wavs},
        {{"OGG VORBIS"}, {vorbis}},
        {{"OGG"}, {oldOgg}},  // an extension several containers share stays what it is
        {{"AIFF"}, aiffs},
        {{"caf"}, {}},
    };
    for (const auto& row : rows) {
        SearchCriteria c;
        c.isLocalSearch = false;
        c.selectedFormats = row.formats;
        EXPECT_EQ(idSet(search(c)), row.expected) << row.formats.values().join(",").toStdString();
    }
    // Goes through the API's own decoding and conversion, which must lead to the same filter as
    // criteria set by hand.
    const auto request = APISearchRequest::decode(R"({"formats":["WAV"]})");
    ASSERT_TRUE(request);
    EXPECT_EQ(idSet(search(request->toInternalCriteria(*catalogue))), wavs);
}

struct PlanLine {
    int64_t parent;
    std::string detail;
};

TEST_F(SearchEngine, NearestNeighbourScanIsOutermost) {
    SearchCriteria c = similar({unit(0), unit(1)});
    c.selectedFormats = {"wav"};
    // The statement is built directly, without the engine, so the inputs a vector search needs are
    // filled in by hand.
    search::StatementInputs inputs;
    inputs.vectors = *c.queryVectors;
    inputs.hasComputedVector = true;
    inputs.minCos = search::kSimilarMinCos;
    inputs.maxCos = search::kSimilarMaxCos;
    inputs.now = QDateTime::currentDateTime();
    const auto statement = search::buildSearchStatement(c, inputs, search::categoryCatIDs(*catalogue), {});
    auto plan = library->dbPool().read([&](Connection& db) {
        // The arguments are bound as for a real run, so the plan is that of the complete
        // statement.
        Statement explain(db.handle(), "EXPLAIN QUERY PLAN " + statement.sql);
        bindValues(explain, statement.arguments);
        std::vector<PlanLine> lines;
        while (explain.step())
            lines.push_back({explain.row().int64At(1), explain.row().textAt(3).toStdString()});
        return lines;
    });
    ASSERT_TRUE(plan.has_value()) << plan.error().description();
    // The vector scan (one for all the query vectors) is the outer loop: after its rowid
    // restriction, the next step of the same select looks the chunk up by its key.
    int scans = 0;
    for (std::size_t i = 0; i < plan->size(); ++i) {
        const PlanLine& line = (*plan)[i];
        if (line.detail.find("VIRTUAL TABLE") == std::string::npos) continue;
        ++scans;
        // A line starting with SCAN v is a step driven by the vector table itself. If the join
        // were turned around, the vector table would be visited once for each chunk.
        EXPECT_EQ(line.detail.rfind("SCAN v", 0), 0u) << line.detail;
        std::size_t next = i + 1;
        // Skips steps of other selects and subqueries, to reach the next step on the same level as
        // the scan.
        while (next < plan->size() && ((*plan)[next].parent != line.parent ||
                                       (*plan)[next].detail.find("SUBQUERY") != std::string::npos))
            ++next;
        // Stops the test before the index below could run past the end of the plan.
        ASSERT_LT(next, plan->size());
        EXPECT_NE((*plan)[next].detail.find("SEARCH c USING INTEGER PRIMARY KEY"), std::string::npos)
            << (*plan)[next].detail;
    }
    // Two query vectors were given, so a scan per vector would count 2 here.
    EXPECT_EQ(scans, 1);
    if (HasFailure())
        for (const PlanLine& line : *plan) std::cout << line.parent << " " << line.detail << "\n";
}

// ---- Row mapping on crafted rows ----

class SearchResultRows : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Connection::open(dir.filePath("rows.sqlite"), false);
        ASSERT_TRUE(opened);
        db = std::move(*opened);
    }
    // Maps any SELECT without building a library. The default bounds put cosine 0.8 at score 0 and
    // cosine 1 at score 100.
    std::vector<SearchResultFile> rows(const std::string& select, bool scored, float minCos = 0.8f, float maxCos = 1.0f) {
        Statement statement(db->handle(), select);
        return vessa::SearchEngine::processRows(statement, scored, minCos, maxCos, nullptr);
    }
    // Gives constants for the common columns, so no table is needed. The extra text must start
    // with a comma, as it continues the column list.
    static std::string base(const std::string& extra) {
        return "SELECT 5 AS id, 5 AS assetType, 'Kick' AS fileName, 1.5 AS duration, 'wav' AS format, 44100 AS sampleRate, "
               "2 AS channels, 10 AS fileSize, '2026-01-01 00:00:00.000' AS dateAdded, 0 AS isFavorite, "
               "NULL AS bookmarkData, NULL AS folderPath" +
               extra;
    }
    QTemporaryDir dir;
    std::unique_ptr<Connection> db;
};

TEST_F(SearchResultRows, UnknownTypeNoExtensionAndBadJson) {
    // Damaged tag data costs the row its tags but not its place in the result. The type value 5 is
    // not a known one and becomes unknown.
    const auto mapped = rows(base(", 'not json' AS tagsJSON"), false);
    ASSERT_EQ(mapped.size(), 1u);
    EXPECT_EQ(mapped[0].assetType, AssetType::unknown);
    EXPECT_EQ(mapped[0].displayName(), "Kick");
    EXPECT_EQ(mapped[0].libraryRelativePath(), "Kick");
    EXPECT_TRUE(mapped[0].tags.empty());
    EXPECT_FALSE(mapped[0].absoluteURL.has_value());
}

TEST_F(SearchResultRows, MatchScoresFromDistances) {
    // For unit vectors the squared distance is 2 - 2 * cosine, so cosine 0.8 lies at about 0.632.
    // That is the lower bound, where the score reaches 0.
    const float bound = std::sqrt(2.0f * (1.0f - 0.8f));
    const std::string matches = "json_array(json_object('chunk_id', 1, 'distance', 0.0, 'segments', json('[[0,1]]')), "
                                "json_object('chunk_id', 2, 'distance', " + search::sqlNumber(bound) +
                                ", 'segments', json('[]')), json_object('chunk_id', 3, 'distance', 0.4472136, "
                                "'segments', json('[[1,2],[3,4]]')))";
    const auto mapped = rows(base(", 90.0 AS final_score, 80.0 AS ai_score, 10.0 AS text_score, " + matches +
                                  " AS all_matches, json_array(json_object('id', 1, 'title', 'Z', 'color', '#1', "
                                  "'sortIndex', 9), json_object('id', 2, 'title', 'Y', 'color', '#2', 'sortIndex', 3)) "
                                  "AS tagsJSON"),
                             true);
    ASSERT_EQ(mapped.size(), 1u);
    const auto& row = mapped[0];
    // The three scores are read from their own columns and not worked out again from the matches,
    // whose best score here is 100.
    EXPECT_EQ(row.bestScore, 90.0f);
    EXPECT_EQ(row.aiScore, 80.0f);
    EXPECT_EQ(row.textScore, 10.0f);
    ASSERT_EQ(row.matches.size(), 3u);
    EXPECT_EQ(row.matches[0].score, 100.0f);
    EXPECT_NEAR(row.matches[1].score, 0.0f, 1e-3);
    // Distance 0.4472136 squared is 0.2, which means cosine 0.9, halfway between 0.8 and 1.
    EXPECT_NEAR(row.matches[2].score, 50.0f, 1e-3);
    EXPECT_EQ(row.matches[2].segments, (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
    ASSERT_EQ(row.tags.size(), 2u);
    // The tags follow sortIndex, 3 before 9, and not their position in the array.
    EXPECT_EQ(row.tags[0].title, "Y");
    EXPECT_EQ(row.tags[1].title, "Z");
    const auto bad = rows(base(", 1.0 AS final_score, 1.0 AS ai_score, 1.0 AS text_score, '[{]' AS all_matches"), true);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_TRUE(bad[0].matches.empty());
}

TEST_F(SearchResultRows, UnreadableRequiredColumnFailsTheCall) {
    // Unlike damaged JSON, a required column without a value is an error for the whole call. The
    // second case shows that the score column is required once the rows are scored.
    EXPECT_THROW(rows("SELECT 1 AS id, NULL AS fileName", false), VessaException);
    EXPECT_THROW(rows(base(", NULL AS final_score, 1.0 AS ai_score, 1.0 AS text_score"), true), VessaException);
}

TEST_F(SearchResultRows, ApiResponseJson) {
    SearchResultFile file;
    file.id = 3;
    file.bestScore = 42.5f;
    file.absoluteURL = QUrl::fromLocalFile("/tmp/a b.wav");
    file.matches = {AudioMatch{7, {{0, 10}}, 99.0f}};
    const APISearchResponse response = APISearchResponse::from(file);
    // Compares the exact text, so key order, the encoded space in the URL and whole numbers
    // written with a decimal point are all part of the format.
    EXPECT_EQ(response.toJson().dump(),
              R"({"id":3,"absoluteURL":"file:///tmp/a%20b.wav","score":42.5,"matches":[{"chunkId":7,"segments":[[0.0,10.0]],"score":99.0}]})");
    EXPECT_EQ(APISearchResponse::fromJson(response.toJson()), response);
    // The URL is optional when reading, while matches, and the score within a match, are required:
    // without them the result is empty.
    auto noUrl = APISearchResponse::fromJson(nlohmann::ordered_json::parse(R"({"id":1,"score":0,"matches":[]})"));
    ASSERT_TRUE(noUrl);
    EXPECT_FALSE(noUrl->absoluteURL.has_value());
    EXPECT_FALSE(APISearchResponse::fromJson(nlohmann::ordered_json::parse(R"({"id":1,"score":0})")).has_value());
    EXPECT_FALSE(AudioMatch::fromJson(nlohmann::ordered_json::parse(R"({"chunkId":1,"segments":[]})")).has_value());
}

} // namespace
