// What a text query finds, by the words it is made of: the table of WordSearchCases.h searched
// through the engine (target all, no sound model, so the rows are ranked by their text scores)
// on a library whose full-text rows are written by the library hub, as a scan writes them.
#include "Services/Library/LibraryManager.h"
#include "Services/Search/SearchEngine.h"

#include "../Database/TestDatabase.h"
#include "../Metadata/UcsFixture.h"
#include "WordSearchCases.h"

#include "DataModels/AudioAsset.h"
#include "Services/Database/DatabaseManager.h"

#include <gtest/gtest.h>

#include <map>

using namespace vessa;

namespace {

// Every request for embeddings fails with modelNotInstalled. The tests still expect a page of
// results, so the engine has to treat this error as a reason to go on with text alone, not as a
// failed search.
class NoModel : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
        return std::unexpected(VessaError::modelNotInstalled());
    }
};

class SearchWords : public test::LibraryTest {
protected:
    void SetUp() override {
        library = test::openLibrary(databasePath());
        // A fatal failure in SetUp keeps the test body from running, and it stops here before the
        // null library is dereferenced below.
        ASSERT_TRUE(library);
        catalogue = ucsFolder.manager();
        engine = std::make_unique<SearchEngine>(*library, *catalogue, embedder, [] { return std::optional<double>(); });
        for (const QString& name : test::words::fileNames()) add(name);
    }
    void add(const QString& fileName) {
        AudioAsset asset;
        asset.assetType = AssetType::sfx;
        asset.fileName = fileName;
        // The name doubles as the hash, which keeps the hashes distinct: the composed and
        // decomposed spellings of one word are different strings.
        asset.fileHash = fileName;
        asset.format = "wav";
        asset.duration = 1.0;
        asset.sampleRate = 48000;
        asset.channels = 2;
        asset.fileSize = 1000;
        asset.dateAdded = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        // The insert must come first: it fills in asset.id, which is read at the end of the block.
        // The asset is captured by reference, so the id is also there for syncFTS.
        const int64_t id = test::expectValue(library->dbPool().write([&](Connection& db) {
            AssetTable::insert(db, asset);
            LibraryManager::syncFTS(asset, {}, db);
            return *asset.id;
        }));
        names[id] = fileName;
    }
    // The names found, in rank order.
    std::vector<QString> found(const QString& text, SearchTokenConnection connection) {
        SearchCriteria criteria;
        criteria.text = text;
        criteria.searchTokenConnection = connection;
        // The limit of 100 is above the 24 names of the library, so the first page holds every
        // hit.
        const auto page = engine->fetchSearchResults(criteria, 0, 100);
        // ASSERT cannot be used in a function that returns a value. A failed search is recorded
        // here and then yields an empty list.
        EXPECT_TRUE(page.has_value()) << (page ? "" : page.error().description());
        std::vector<QString> out;
        // Rows are turned back into names by id; at() throws for an id that add() did not record.
        if (page)
            for (const SearchResultFile& row : page->rows) out.push_back(names.at(row.id));
        return out;
    }

    // Members are destroyed in reverse order, so the engine goes before the embedder, the
    // catalogue and the library it was built from. Keep it declared after them.
    vessa::testing::CatalogueFolder ucsFolder;
    std::unique_ptr<DatabaseManager> library;
    std::unique_ptr<UCSManager> catalogue;
    NoModel embedder;
    std::unique_ptr<SearchEngine> engine;
    std::map<int64_t, QString> names;
};

TEST_F(SearchWords, EachQueryFindsTheNamesThatHoldItsWords) {
    for (const test::words::Case& c : test::words::cases()) {
        SCOPED_TRACE(c.query.toStdString() + " " + rawValue(c.connection).toStdString());
        const std::vector<QString> ranked = found(c.query, c.connection);
        // Hits are compared as a set, and only the top rank is fixed; the order of the others is
        // free. For "hit" both hit names must appear, with hit01.wav in front.
        EXPECT_EQ(std::set<QString>(ranked.begin(), ranked.end()), c.hits);
        EXPECT_EQ(ranked.empty() ? QString() : ranked.front(), c.first);
    }
}

// The file-name target searches the file-name table alone, with the same terms.
TEST_F(SearchWords, TheFileNameTargetFindsTheSameNames) {
    for (const test::words::Case& c : test::words::cases()) {
        SCOPED_TRACE(c.query.toStdString() + " " + rawValue(c.connection).toStdString());
        SearchCriteria criteria;
        criteria.text = c.query;
        criteria.target = SearchTarget::fileName;
        criteria.searchTokenConnection = c.connection;
        const auto page = engine->fetchSearchResults(criteria, 0, 100);
        ASSERT_TRUE(page.has_value()) << page.error().description();
        std::set<QString> hits;
        for (const SearchResultFile& row : page->rows) hits.insert(names.at(row.id));
        EXPECT_EQ(hits, c.hits);
        // With no rows there is no front to read, and the set comparison above has already covered
        // that case.
        if (!page->rows.empty()) {
            EXPECT_EQ(names.at(page->rows.front().id), c.first);
        }
    }
}

} // namespace
