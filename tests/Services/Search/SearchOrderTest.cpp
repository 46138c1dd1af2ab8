// The engine's rows, in order and with their scores, over a generated library where many hits tie:
// file names drawn from a few words, so bm25 gives whole groups the same rank, UCS names, tags,
// folders, formats and chunk vectors near a few centres. Each case's page is compared line by line
// with the recorded pages in data/search-order.txt, written once from the engine as it ranked
// before its statement was reshaped for speed: a faster statement must give the same rows in the
// same order, ties included. VESSA_RECORD_SEARCH_ORDER=1 rewrites the file (only when a ranking
// change is intended).
#include "Services/Library/LibraryManager.h"
#include "Services/Search/SearchEngine.h"

#include "../Database/TestDatabase.h"
#include "../Metadata/UcsFixture.h"

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/Folder.h"
#include "Services/Database/DatabaseManager.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>

using namespace vessa;

namespace {

// One vector is 1024 floats, or 4096 bytes as a blob; chunks, query vectors and the embedder's
// rows all have this length.
constexpr int kDim = 1024;
constexpr int kAssets = 1500;
// The cases take centres by index, up to 7, so the count must stay above that.
constexpr int kCentres = 12;

using Vector = std::vector<float>;

// Raw engine output only (no library distributions, whose values may differ between releases).
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    // One engine step per call, reduced by the remainder: an engine value of 10 gives pick(4) ==
    // 2. n must be positive.
    int pick(int n) { return int(engine_() % uint32_t(n)); }
    // From -0.5 to 0.5, both ends included: the largest engine value, 4294967295, rounds up to
    // 4294967296 as a float, so the quotient can be exactly 1.
    float uniform() { return float(engine_()) / 4294967296.0f - 0.5f; }

private:
    std::mt19937 engine_;
};

// Scales to length 1: (3, 4) has the squared sum 25 and the scale 0.2, giving (0.6, 0.8). The
// input needs a non-zero entry, or the scale becomes infinite and the entries NaN.
Vector normalized(Vector v) {
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    const float scale = float(1.0 / std::sqrt(norm));
    for (float& x : v) x *= scale;
    return v;
}

// Built on the first call and shared from then on. The list has its own generator and seed, so a
// first call in the middle of generate() takes no draw from the library's sequence.
const std::vector<Vector>& centres() {
    static const std::vector<Vector> list = [] {
        Random random(11);
        std::vector<Vector> out(kCentres, Vector(kDim));
        for (Vector& v : out) {
            for (float& x : v) x = random.uniform();
            v = normalized(v);
        }
        return out;
    }();
    return list;
}

// Copies the floats as they lie in memory. Exactly kDim of them are read whatever the vector's
// size, so a shorter one would be read past its end.
QByteArray blob(const Vector& v) { return QByteArray(reinterpret_cast<const char*>(v.data()), kDim * 4); }

// Three centres without an intent, one with; fails as a library without the model when asked to.
class CentreEmbedder : public TextEmbedder {
public:
    // The texts are ignored: any query gets centres 0, 1 and 2, or centre 0 alone with an intent.
    // Pages with the model therefore rest on the generated chunks, not on the meaning of the
    // words.
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent> intent) override {
        if (!installed) return std::unexpected(VessaError::modelNotInstalled());
        Embeddings out(intent ? 1 : 3, kDim);
        for (std::size_t r = 0; r < out.rows; ++r) std::copy(centres()[r].begin(), centres()[r].end(), out.row(r));
        return out;
    }
    bool installed = true;
};

// The cases are filled in by position, so the field order counts: {name, set, false, 0, 0} means
// no model, offset 0 and minimum score 0. The name is also the key in the record and must be
// unique, or the lines of two cases would be read as one page.
struct Case {
    const char* name;
    std::function<void(SearchCriteria&)> set;
    bool model = false;
    int64_t offset = 0;
    float minScore = 30;
};

// The tests share one generated library through static members. A test that writes to it has to
// undo the change, or the pages of the next one could shift.
class SearchOrder : public ::testing::Test {
public:
    // The folder comes first, as the library's file lies in it. The released objects belong to the
    // static pointers until TearDownTestSuite. A failed ASSERT returns from here, so generate()
    // does not run on a null library.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ucs = new vessa::testing::CatalogueFolder;
        catalogue = ucs->manager().release();
        library = test::openLibrary(dir->filePath("order.sqlite")).release();
        ASSERT_TRUE(library);
        generate();
    }
    // The reverse of the order of creation: the library is deleted before the temporary folder
    // that holds its file.
    static void TearDownTestSuite() {
        delete library;
        delete catalogue;
        delete ucs;
        delete dir;
    }

    // All values come from one stream with a fixed seed. One draw more or less, even inside a
    // condition, shifts what the later assets get, so an edit here changes the recorded pages.
    static void generate() {
        const char* words[] = {"door", "slam", "creak", "wood", "metal", "rain", "glass", "thunder", "tone", "beep",
                               "hinge", "steel"};
        const char* catIDs[] = {"DOORWood", "DOORMetl", "DOORSlid", "RAIN", "RAINGlas", "THUN", "BEEPTone"};
        Random random(42);
        auto write = [](auto work) { return test::expectValue(library->dbPool().write(work)); };
        write([&](Connection& db) {
            for (int r = 0; r < 2; ++r) {
                Folder root;
                root.name = QStringLiteral("Root%1").arg(r);
                root.type = FolderType::local;
                FolderTable::insert(db, root);
                for (int f = 0; f < 3; ++f) {
                    Folder sub;
                    sub.name = QStringLiteral("Sub%1").arg(f);
                    sub.parentId = root.id;
                    sub.type = FolderType::local;
                    FolderTable::insert(db, sub);
                    // The cases index this list. Sub-folders go in before their root, so 0 to 2
                    // are Root0's sub-folders, 3 is Root0, 4 to 6 are Root1's sub-folders and 7 is
                    // Root1.
                    folders.push_back(*sub.id);
                }
                folders.push_back(*root.id);
            }
            for (int t = 0; t < 4; ++t) {
                AudioTag tag{std::nullopt, QStringLiteral("Tag%1").arg(t), QStringLiteral("#112233")};
                TagTable::insert(db, tag);
                tags.push_back(*tag.id);
            }
            // A fixed base in UTC keeps the dates independent of the day and time zone of the run.
            // Asset i lies i / 3 whole minutes later: 0 to 2 share 00:00 and 1499 gets 08:19.
            const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
            for (int i = 0; i < kAssets; ++i) {
                AudioAsset a;
                a.assetType = static_cast<AssetType>(random.pick(3));
                // Mostly two words and a number: bm25 ties whole groups of names.
                QString name = QStringLiteral("%1 %2").arg(words[random.pick(12)], words[random.pick(12)]);
                if (random.pick(4) == 0) name += QStringLiteral(" ") + words[random.pick(12)];
                a.fileName = name + QStringLiteral(" %1.%2").arg(random.pick(40)).arg(i % 4 ? "wav" : "aif");
                a.fileHash = QString::number(i);
                a.format = i % 4 ? "wav" : "aif";
                // Tenths of a second from 0.5 to 30.4, so the case with 5 to 20 seconds cuts at
                // both ends.
                a.duration = 0.5 + random.pick(300) / 10.0;
                a.sampleRate = random.pick(2) ? 48000 : 44100;
                a.channels = 1 + random.pick(2);
                a.bitDepth = 24;
                a.fileSize = 1000 + i;
                a.isFavorite = random.pick(7) == 0;
                // Some assets share a date: the date sorts tie too.
                a.dateAdded = start.addSecs(60 * (i / 3));
                if (random.pick(3) == 0) a.ucsCatID = catIDs[random.pick(7)];
                if (random.pick(5) == 0) a.artist = QString(words[random.pick(12)]) + QStringLiteral(" band");
                AssetTable::insert(db, a);
                const int64_t id = *a.id;
                db.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)",
                       folders[size_t(random.pick(int(folders.size())))], id);
                QStringList titles;
                if (random.pick(4) == 0) {
                    // The same t picks the row in audioAssetTag and the title given to syncFTS, so
                    // the tag filter and the full text agree.
                    const int t = random.pick(4);
                    db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", id, tags[size_t(t)]);
                    titles << QStringLiteral("Tag%1").arg(t);
                }
                LibraryManager::syncFTS(a, titles, db);
                const int chunks = random.pick(4);
                for (int k = 0; k < chunks; ++k) {
                    Vector v = centres()[size_t(random.pick(kCentres))];
                    // Each entry moves by at most 0.025. The noise has a length of about 0.46
                    // against the centre's 1, which leaves a cosine of about 0.91 to the centre:
                    // chunks of one centre lie close together without being equal.
                    for (float& x : v) x += random.uniform() * 0.05f;
                    db.run("INSERT INTO audioChunk (audioAssetId, segments) VALUES (?, ?)", id, std::string("[[0,10]]"));
                    // The engine's statement joins a vector to its chunk by this rowid, so the
                    // insert must directly follow the one into audioChunk. The length is brought
                    // back to 1 after the noise, because the cosine is worked out from the
                    // distance as 1 - d * d / 2, which holds only for unit vectors.
                    db.run("INSERT INTO vec_chunks (rowid, embedding) VALUES (?, ?)", db.lastInsertRowId(), blob(normalized(v)));
                }
            }
            return 0;
        });
    }

    // One line per row: id, folder path, and the three scores to six digits.
    static std::string page(const Case& c, int64_t limit = 50) {
        CentreEmbedder embedder;
        embedder.installed = c.model;
        const float minScore = c.minScore;
        vessa::SearchEngine engine(*library, *catalogue, embedder, [minScore] { return std::optional<double>(minScore); });
        SearchCriteria criteria;
        c.set(criteria);
        auto result = engine.fetchSearchResults(criteria, c.offset, limit);
        // A failed search becomes a line of text, which then shows up as a differing row.
        if (!result) return "error: " + result.error().description() + "\n";
        std::ostringstream out;
        for (const SearchResultFile& row : result->rows) {
            char line[160];
            // Six significant digits hide differences in the last bits of a float: 33.3333321 and
            // 33.3333359 both print as 33.3333. The last number is the count of the row's matches.
            std::snprintf(line, sizeof line, "%lld %s %.6g %.6g %.6g %zu\n", static_cast<long long>(row.id),
                          row.folderPath.value_or(QString("-")).toUtf8().constData(), double(row.bestScore),
                          double(row.textScore), double(row.aiScore), row.matches.size());
            out << line;
        }
        return out.str();
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline vessa::testing::CatalogueFolder* ucs = nullptr;
    static inline UCSManager* catalogue = nullptr;
    static inline DatabaseManager* library = nullptr;
    static inline std::vector<int64_t> folders;
    static inline std::vector<int64_t> tags;
};

// Folder and tag ids are read when a case's set runs inside page(), not when this list is built;
// SetUpTestSuite has filled them by then.
std::vector<Case> cases() {
    auto text = [](const char* t, SearchTarget target = SearchTarget::all) {
        return [t, target](SearchCriteria& c) {
            c.text = t;
            c.target = target;
        };
    };
    return {
        {"door slam, all, no model", text("door slam")},
        {"door slam, all, no model, page 2", text("door slam"), false, 50},
        {"door slam, all, no model, page 9", text("door slam"), false, 400},
        {"creak, file name", text("creak", SearchTarget::fileName)},
        {"creak, file name, page 3", text("creak", SearchTarget::fileName), false, 100},
        {"rain, all, no model, score 0", text("rain"), false, 0, 0},
        {"thunder, sfx, no model", text("thunder", SearchTarget::sfx)},
        {"metal, music, no model", text("metal", SearchTarget::music)},
        {"hinge, artist", text("hinge", SearchTarget::artist)},
        {"door slam, and", [](SearchCriteria& c) {
             c.text = "door slam";
             c.searchTokenConnection = SearchTokenConnection::andConnection;
         }},
        {"wood, sorted by name", [](SearchCriteria& c) {
             c.text = "wood";
             c.sortOption = SortOption::name;
             c.isAscending = true;
         }},
        {"glass, sorted by date", [](SearchCriteria& c) {
             c.text = "glass";
             c.sortOption = SortOption::dateAdded;
         }},
        {"steel, sorted by duration, page 2", [](SearchCriteria& c) {
             c.text = "steel";
             c.sortOption = SortOption::duration;
             c.isAscending = true;
         }, false, 50},
        {"door, wav 5-20 s", [](SearchCriteria& c) {
             c.text = "door";
             c.selectedFormats = {"WAV"};
             c.minDuration = 5.0;
             c.maxDuration = 20.0;
         }},
        {"beep, favorites", [](SearchCriteria& c) {
             c.text = "beep";
             c.scope = SearchScope::smartGroup(SmartGroup::favorites);
         }},
        {"tone, folder Root0", [](SearchCriteria& c) {
             c.text = "tone";
             c.isLocalSearch = true;
             c.scope = SearchScope::folder(SearchOrder::folders[3]);
         }},
        {"rain or tag 2 or DOORS", [](SearchCriteria& c) {
             c.text = "rain";
             c.selectedTags = {AudioTag{SearchOrder::tags[2], "Tag2", "#112233"}};
             c.selectedUCS = {UCSToken{"DOORS", std::nullopt, "DOOR", {}, {}, {}, {}}};
         }},
        {"wood and tag 1", [](SearchCriteria& c) {
             c.text = "wood";
             c.searchTokenConnection = SearchTokenConnection::andConnection;
             c.selectedTags = {AudioTag{SearchOrder::tags[1], "Tag1", "#112233"}};
         }},
        {"door slam, with the model", text("door slam"), true},
        {"door slam, with the model, page 2", text("door slam"), true, 50},
        {"rain, sfx, with the model, 44.1 kHz", [](SearchCriteria& c) {
             c.text = "rain";
             c.target = SearchTarget::sfx;
             c.selectedSampleRates = {44100};
         }, true},
        {"semantic", text("anything", SearchTarget::semantic), true},
        {"similar audio", [](SearchCriteria& c) { c.queryVectors = std::vector<QByteArray>{blob(centres()[4])}; }},
        {"similar audio, page 2", [](SearchCriteria& c) { c.queryVectors = std::vector<QByteArray>{blob(centres()[4])}; },
         false, 50},
        {"similar audio, two vectors, mono aif", [](SearchCriteria& c) {
             c.queryVectors = std::vector<QByteArray>{blob(centres()[4]), blob(centres()[7])};
             c.selectedFormats = {"AIF"};
             c.selectedChannels = {1};
         }},
        {"similar audio, folder Sub1 of Root1", [](SearchCriteria& c) {
             c.queryVectors = std::vector<QByteArray>{blob(centres()[2])};
             c.isLocalSearch = true;
             c.scope = SearchScope::folder(SearchOrder::folders[5]);
         }},
    };
}

QString recordPath() { return QStringLiteral(VESSA_SOURCE_DIR "/tests/Services/Search/data/search-order.txt"); }

// "## name" then the page's lines, for every case.
std::map<std::string, std::string> readRecord() {
    QFile file(recordPath());
    std::map<std::string, std::string> out;
    if (!file.open(QIODevice::ReadOnly)) return out;
    std::string name;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("## ")) {
            name = line.mid(3).toStdString();
            // Makes the entry even when no line follows, so a case recorded with no rows differs
            // from one that was not recorded.
            out[name];
        } else if (!line.isEmpty() && !name.empty()) {
            // split() took the line ends away; they go back on so that the text has the form
            // page() gives. Lines before the first heading belong to no case and are dropped.
            out[name] += line.toStdString() + "\n";
        }
    }
    return out;
}

TEST_F(SearchOrder, PagesAreTheRecordedOnes) {
    if (qEnvironmentVariableIntValue("VESSA_RECORD_SEARCH_ORDER") == 1) {
        std::string all;
        // The pages are all made before the file is opened, as opening it with Truncate empties
        // the old record.
        for (const Case& c : cases()) all += std::string("## ") + c.name + "\n" + page(c);
        QFile file(recordPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(all));
        GTEST_SKIP() << "recorded " << recordPath().toStdString();
    }
    const auto record = readRecord();
    ASSERT_FALSE(record.empty()) << "no record at " << recordPath().toStdString();
    for (const Case& c : cases()) {
        const auto expected = record.find(c.name);
        // Has to stop the test: expected is dereferenced below, which end() does not allow.
        ASSERT_NE(expected, record.end()) << c.name;
        const std::string actual = page(c);
        // The first line that differs, with its number, rather than two pages of numbers.
        std::istringstream want(expected->second), got(actual);
        std::string a, b;
        int line = 0;
        while (true) {
            // Both sides are read in every round, and whether a line came is kept apart from its
            // text, so a page that ends early is reported as "<end>" and not as an empty row.
            const bool moreWant = bool(std::getline(want, a));
            const bool moreGot = bool(std::getline(got, b));
            ++line;
            if (!moreWant && !moreGot) break;
            if (!moreWant || !moreGot || a != b) {
                ADD_FAILURE() << c.name << ", row " << line << ": expected \"" << (moreWant ? a : "<end>") << "\", got \""
                              << (moreGot ? b : "<end>") << "\"";
                break;
            }
        }
    }
}

// Full-text rows without an asset (none should exist, but a damaged library may hold some) never
// shorten or shift a page: ranked first, on the page and past it, they leave every page the slice
// of the whole ranking (no limit) that it is without them.
TEST_F(SearchOrder, FullTextRowsWithoutAnAssetChangeNoPage) {
    auto write = [](auto work) { return test::expectValue(library->dbPool().write(work)); };
    // Short names rank first; the longer ones fall among the assets' own scores.
    write([](Connection& db) {
        const char* names[] = {"door slam", "creak", "door", "slam door creak wood metal rain glass tone", "door slam 7"};
        for (int i = 0; i < 5; ++i) {
            // Rowids from 900000 lie far above the ids of the 1500 assets, so no asset answers to
            // them and the cleanup can find them by that bound.
            const int64_t rowid = 900000 + i;
            db.run("INSERT INTO fts_fileNameSearch (rowid, tokens) VALUES (?, ?)", rowid, std::string(names[i]));
            db.run("INSERT INTO fts_audioAsset (rowid, fileName) VALUES (?, ?)", rowid, std::string(names[i]));
        }
        return 0;
    });
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    const std::pair<const char*, std::function<void(SearchCriteria&)>> queries[] = {
        {"door slam", [](SearchCriteria& c) { c.text = "door slam"; }},
        {"creak, file name", [](SearchCriteria& c) {
             c.text = "creak";
             c.target = SearchTarget::fileName;
         }},
    };
    for (const auto& [name, set] : queries)
        for (bool model : {false, true}) {
            // A limit of -1 means no limit, as in SQLite, so this is the ranking each page is cut
            // from.
            const auto all = lines(page({name, set, model, 0}, -1));
            ASSERT_GT(all.size(), 120u) << name;
            for (int64_t offset : {0, 3, 50, 100}) {
                const auto got = lines(page({name, set, model, offset}));
                const std::vector<std::string> want(all.begin() + offset, all.begin() + offset + 50);
                EXPECT_EQ(got, want) << name << (model ? ", with the model" : "") << ", offset " << offset;
            }
        }
    // The slices above would also agree if the added rows showed up in both, so their absence is
    // checked on its own. stoll reads the id at the start of the line and stops at the blank.
    for (const std::string& line : lines(page({"door slam", [](SearchCriteria& c) { c.text = "door slam"; }}, -1)))
        EXPECT_LT(std::stoll(line), 900000) << line;
    // The library is shared, so its full-text tables go back to the state the recorded pages were
    // made from.
    write([](Connection& db) {
        db.run("DELETE FROM fts_fileNameSearch WHERE rowid >= 900000");
        db.run("DELETE FROM fts_audioAsset WHERE rowid >= 900000");
        return 0;
    });
}

} // namespace
