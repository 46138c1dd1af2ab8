// Text inference, audio inference against the semantic matrix, the matrix files and autofill.
#include "UcsFixture.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <thread>
#include <limits>

using namespace vessa;
using namespace vessa::testing;

namespace {

using Opt = std::optional<QString>;

// Writes a matrix of the given rows (each 1024 floats) and its map into folder.
void writeMatrix(const QString& folder, const QStringList& catIDs, const std::vector<std::vector<float>>& rows) {
    QByteArray bytes;
    // The file is the bare floats of each row in turn, in the machine's own byte order and without
    // a header: 1024 values of 4 bytes, so 4096 bytes a row.
    for (const auto& r : rows) bytes.append(reinterpret_cast<const char*>(r.data()), static_cast<qsizetype>(r.size() * 4));
    writeFile(folder + "/ucs_matrix.bin", bytes);
    // Position i in the map names row i of the matrix; the two files have no other link, so they
    // must be written in the same order.
    writeFile(folder + "/ucs_map.json", ucsMapJson(catIDs));
}

// An orthonormal basis row per CatID: row i is e_i.
void writeBasisMatrix(const QString& folder, const QStringList& catIDs) {
    std::vector<std::vector<float>> rows;
    // With unit rows like these, an audio vector's score against row i is simply its component i
    // after normalising.
    for (int i = 0; i < catIDs.size(); ++i) rows.push_back(vectorOf({{i, 1.0f}}));
    writeMatrix(folder, catIDs, rows);
}

// One audio vector with the given similarity to e_i per (i, score); the rest of its length
// lies along e_1000, which no matrix row uses, so the scores come out as given after normalising.
std::vector<float> audioWithScores(std::initializer_list<std::pair<int, float>> scores) {
    // The squares of the scores must add up to no more than 1, or the square root below has no
    // real value. For 0.04 and 0.03 the rest is 1 - 0.0016 - 0.0009 = 0.9975, so component 1000
    // becomes about 0.9987 and the length is 1.
    std::vector<float> v = vectorOf(scores);
    double rest = 1.0;
    for (auto [index, value] : scores) rest -= double(value) * value;
    v[1000] = static_cast<float>(std::sqrt(rest));
    return v;
}

// Counts matches that don't overlap. The needle must not be empty, since the search would then
// stay at one position for good.
int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

} // namespace

TEST(UcsText, FindsExactGoldenSingleAndCandidateCatIDs) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    using Set = QSet<QString>;
    struct Case {
        QString text;
        UCSTextInference expected;
    };
    // A row is golden when the text hits it and also names its category. In "rain window pane",
    // "rain" names the category and hits the RAIN row once through its synonym list, while
    // "window" and "pane" both hit RAINGlas, so two beats one. "beep steel" has no golden row:
    // "steel" belongs to DOORS but the text names BEEPS, so the candidates are DOORMetl and the
    // BEEPS rows together.
    const Case cases[] = {
        {"doorwood", {"DOORWood", {}}},                           // exact CatID word
        {"Some DOORWOOD take", {"DOORWood", {}}},
        {"door creak", {"DOORWood", {}}},                         // golden: subcategory + its category
        {"Creak.wav", {"DOORWood", {}}},                          // the extension splits off
        {"doors creaking", {"DOORWood", {}}},                     // lemma of creaking is creak
        {"steel", {"DOORMetl", {}}},                              // a single subcategory, no category named
        {"door", {{}, Set{"DOORWood", "DOORMetl", "DOORSlid"}}},  // only a category: its CatIDs
        {"door tone", {{}, Set{"DOORWood", "DOORMetl", "DOORSlid", "BEEPTone", "BEEPTonU"}}},
        {"beep steel", {{}, Set{"DOORMetl", "BEEPTone", "BEEPTonU"}}}, // cross-boundary: left to audio
        {"rain window", {{}, Set{"RAIN", "RAINGlas"}}},            // two golden with one hit each: a tie
        {"rain window pane", {"RAINGlas", {}}},                   // golden RAINGlas (2 hits) beats RAIN (1)
        {"rain drizzle", {"RAIN", {}}},                           // RAIN hit twice
        {"door wood metal", {{}, Set{"DOORWood", "DOORMetl", "DOORSlid"}}}, // two golden with one hit: a tie
        {"木门", {"DOORWood", {}}},                                // Chinese subcategory alone
        {"门", {{}, Set{"DOORWood", "DOORMetl", "DOORSlid"}}},
        {"", {}},
        {"12 3.5 inf nan 0x1p3 -4e2", {}},                        // numbers of every C form
        {"ab of", {}},                                            // short Latin words
        {"... --- !!!", {}},
        {"nothing matches here", {}},
    };
    // The whole struct is compared, so an exact answer must come without candidates, and a set of
    // candidates without an exact answer.
    for (const Case& c : cases) EXPECT_EQ(ucs->extractUCSFromText(c.text), c.expected) << c.text.toStdString();
}

TEST(UcsText, NormalisesToNFCBeforeSegmenting) {
    CatalogueFolder folder;
    // setCatalogue rewrites both files, so it has to come before manager(), which reads them.
    folder.setCatalogue({row("CAFE", "GENERAL", "CAFEGen", "CAFE", "咖啡", "通用", QString::fromUtf8("caf\u00e9"))});
    auto ucs = folder.manager();
    // "cafe" + combining acute accent is the same word as the precomposed form.
    EXPECT_EQ(ucs->extractUCSFromText(QString::fromUtf8("cafe\u0301")).exactCatID, "CAFEGen");
}

TEST(UcsText, WorksOnEveryThreadWithItsOwnTagger) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    std::vector<std::thread> threads;
    std::atomic<int> correct{0};
    // Taken on the main thread, which outlives the workers, so this tagger still exists while they
    // run and its address cannot be given to one of theirs.
    UCSLemmatizer* mainTagger = &UCSManager::getThreadLocalTagger();
    std::atomic<bool> distinct{true};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The workers record their findings in atomics, and the main thread makes the checks
            // once they have finished.
            if (&UCSManager::getThreadLocalTagger() == mainTagger) distinct = false;
            for (int i = 0; i < 200; ++i)
                if (ucs->extractUCSFromText("door creak").exactCatID == QString("DOORWood")) ++correct;
        });
    // The workers hold references to the locals above, so they must be joined before the results
    // are read and before the test returns.
    for (auto& t : threads) t.join();
    // Four threads make 200 calls each, so one wrong answer already brings the count below 800.
    EXPECT_EQ(correct.load(), 800);
    EXPECT_TRUE(distinct.load());
}

TEST(UcsAudio, ScoreTableDecidesByThresholdAndRatio) {
    CatalogueFolder folder;
    // Row 0 is DOORWood, row 1 DOORMetl and row 2 RAIN; the indices in the table below refer to
    // this order.
    writeBasisMatrix(folder.modelsPath(), {"DOORWood", "DOORMetl", "RAIN"});
    auto ucs = folder.manager();
    ASSERT_TRUE(ucs->loadUCSMatrix());
    using Set = QSet<QString>;
    struct Case {
        const char* label;
        std::vector<std::vector<float>> audio;
        std::optional<Set> allowed;
        Opt expected;
    };
    // A score of 0.06 is enough by itself, even with 0.059 next to it. A score of 0.04 needs a
    // clear lead over the second: 0.04 / 0.035 is about 1.14 and fails, 0.04 / 0.03 is about 1.33
    // and passes, and with no second candidate it fails as well. An absent allowed set admits all
    // rows of the matrix. THUN is allowed in one case but has no row, so nothing is left to
    // choose.
    const Case cases[] = {
        {"one candidate at 0.04", {audioWithScores({{0, 0.04f}})}, Set{"DOORWood"}, {}},
        {"0.04 and 0.035", {audioWithScores({{0, 0.04f}, {1, 0.035f}})}, Set{"DOORWood", "DOORMetl"}, {}},
        {"0.04 and 0.03", {audioWithScores({{0, 0.04f}, {1, 0.03f}})}, Set{"DOORWood", "DOORMetl"}, "DOORWood"},
        {"0.06 whatever the second", {audioWithScores({{0, 0.059f}, {1, 0.06f}})}, {}, "DOORMetl"},
        {"the best chunk counts", {audioWithScores({{2, 0.01f}}), audioWithScores({{2, 0.5f}})}, {}, "RAIN"},
        {"allowed narrows", {audioWithScores({{0, 0.9f}, {2, 0.2f}})}, Set{"RAIN"}, "RAIN"},
        {"nothing allowed", {audioWithScores({{0, 0.9f}})}, Set{"THUN"}, {}},
        {"tie: the lower row wins", {audioWithScores({{0, 0.5f}, {1, 0.5f}})}, {}, "DOORWood"},
        {"scale does not matter", {[] { auto v = audioWithScores({{1, 0.6f}}); for (float& x : v) x *= 7; return v; }()}, {}, "DOORMetl"},
        {"zero vector", {vectorOf({})}, {}, {}},
        {"NaN never wins", {vectorOf({{0, std::numeric_limits<float>::quiet_NaN()}})}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ucs->inferUCSCategory(embeddingsOf(c.audio), c.allowed), c.expected) << c.label;
}

TEST(UcsAudio, RefusesVectorsOfTheWrongShape) {
    CatalogueFolder folder;
    writeBasisMatrix(folder.modelsPath(), {"DOORWood"});
    auto ucs = folder.manager();
    ASSERT_TRUE(ucs->loadUCSMatrix());
    // Two rows of 512 hold as many floats as one proper row of 1024, so checking the total alone
    // would let that case through. Each refusal gives a warning and no CatID.
    for (const Embeddings& bad : {Embeddings(0, 1024), Embeddings(2, 512), Embeddings(1, 2048)}) {
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(ucs->inferUCSCategory(bad, std::nullopt));
        EXPECT_NE(::testing::internal::GetCapturedStdout().find("⚠️"), std::string::npos);
    }
    // Without a matrix there is nothing to compare with.
    CatalogueFolder empty;
    EXPECT_FALSE(empty.manager()->inferUCSCategory(embeddingsOf({vectorOf({{0, 1.0f}})}), std::nullopt));
}

// Each way of damaging the files must make loading fail and be reported once. Files that are
// present but bad raise an alert, while files that are missing give just a line on stdout.
TEST(UcsMatrix, BadFilesGiveFalseWithOneAlertAtMost) {
    struct Case {
        const char* label;
        std::function<void(const QString&)> write;
        bool alerts;
    };
    const QStringList ids{"DOORWood", "RAIN"};
    const Case cases[] = {
        {"one float short", [&](const QString& d) {
             writeBasisMatrix(d, ids);
             QFile f(d + "/ucs_matrix.bin");
             // Two rows take 8192 bytes; this leaves 8188, which is no whole number of rows.
             f.resize(2 * 4096 - 4);
         }, true},
        {"gigabytes long", [&](const QString& d) {
             writeBasisMatrix(d, ids);
             QFile f(d + "/ucs_matrix.bin");
             // The LL suffix matters: 4 << 30 doesn't fit in a 32-bit int.
             ASSERT_TRUE(f.resize(4LL << 30)); // sparse: the size check refuses it unread
         }, true},
        {"NaN inside", [&](const QString& d) {
             // The sizes and the map are right here, so the loader has to look at the values
             // themselves to find the NaN.
             writeMatrix(d, ids, {vectorOf({{0, 1.0f}}), vectorOf({{5, std::numeric_limits<float>::quiet_NaN()}})});
         }, true},
        {"map not strings", [&](const QString& d) {
             writeBasisMatrix(d, ids);
             // The list has the right length for two rows, so it is the type of the second entry
             // that must be noticed.
             writeFile(d + "/ucs_map.json", "[\"DOORWood\", 3]");
         }, true},
        {"map not JSON", [&](const QString& d) {
             writeBasisMatrix(d, ids);
             writeFile(d + "/ucs_map.json", "[\"DOORWood\"");
         }, true},
        {"missing", [](const QString&) {}, false},
    };
    for (const Case& c : cases) {
        CatalogueFolder folder;
        // The folder exists even in the "missing" case, which therefore tests for absent files and
        // not for an absent folder.
        QDir().mkpath(folder.modelsPath());
        c.write(folder.modelsPath());
        auto ucs = folder.manager();
        ::testing::internal::CaptureStdout();
        // Five attempts on unchanged files: each returns false, but the manager remembers the
        // failure and reports only the first.
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(ucs->loadUCSMatrix()) << c.label;
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(folder.alerts.size(), c.alerts ? 1u : 0u) << c.label;
        if (c.alerts) {
            EXPECT_EQ(folder.alerts[0].title, "Failed to Load UCS");
            EXPECT_TRUE(folder.alerts[0].message.startsWith("An unexpected error occurred: "));
        }
        // The two signs are added up because a missing file and a bad one are reported
        // differently; either way, one line must cover all five attempts.
        EXPECT_EQ(count(out, "⚠️") + count(out, "❌"), 1) << c.label << "\n" << out;
        EXPECT_FALSE(ucs->matrix());
    }
}

TEST(UcsMatrix, AFailedMatrixIsRetriedOnceItsFilesChange) {
    CatalogueFolder folder;
    writeBasisMatrix(folder.modelsPath(), {"DOORWood", "RAIN"});
    // Cuts the file to 4096 bytes, one row for a map of two names, so the first load fails.
    QFile(folder.modelsPath() + "/ucs_matrix.bin").resize(4096);
    auto ucs = folder.manager();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ucs->loadUCSMatrix());
    // Writing the files again brings the matrix back to 8192 bytes. The same manager must see the
    // change and try again, although it remembers the earlier failure.
    writeBasisMatrix(folder.modelsPath(), {"DOORWood", "RAIN"});
    EXPECT_TRUE(ucs->loadUCSMatrix());
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ucs->matrix());
    EXPECT_EQ(ucs->matrix()->catIDs, QStringList({"DOORWood", "RAIN"}));
}

TEST(UcsMatrix, TheSupportFolderComesBeforeTheResources) {
    CatalogueFolder folder;
    // Each folder has a one-row matrix with a different CatID, so the loaded map shows which
    // folder was used. The directories are searched in the order they are given.
    writeBasisMatrix(folder.path("support"), {"RAIN"});
    writeBasisMatrix(folder.path("resources"), {"DOORWood"});
    UCSManager ucs({folder.categoriesPath(), folder.topPath(), {folder.path("support"), folder.path("resources")}}, {});
    ASSERT_TRUE(ucs.loadUCSMatrix());
    EXPECT_EQ(ucs.matrix()->catIDs, QStringList({"RAIN"}));
}

TEST(UcsMatrix, CalculatedMatrixLoadsBackBitExact) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    // Each prompt's vector depends on the prompt alone, so a row put back in the wrong place shows.
    const auto valueFor = [](const std::string& prompt, std::size_t c) {
        return std::sin(float(std::hash<std::string>{}(prompt) % 100003 + c)) / 32.0f;
    };
    // Answers with one row per prompt in the order received, computed from the text, so the test
    // can work out the same values again later.
    FakeTextEmbedder embedder([&](const std::vector<std::string>& texts, int) -> Result<Embeddings> {
        Embeddings e(texts.size(), 1024);
        for (std::size_t r = 0; r < texts.size(); ++r)
            for (std::size_t c = 0; c < 1024; ++c) e.row(r)[c] = valueFor(texts[r], c);
        return e;
    });
    const QString out = folder.path("generated");
    ASSERT_TRUE(ucs->calculateUCSMatrix(embedder, out));
    // Nine prompts fit into one batch, so received[0] holds all of them.
    ASSERT_EQ(embedder.received.size(), 1u);
    const auto& sent = embedder.received[0];
    // A prompt is made of the lower-cased subcategory and category, followed by the row's
    // explanation if it has one. DOORWood has one, DOORMetl has none.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "The sound of wood doors. Wooden doors."), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "The sound of metal doors."), sent.end());
    // Longest first: batches of like lengths are padded least.
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end(),
                               [](const std::string& a, const std::string& b) { return a.size() > b.size(); }));

    // A second manager reads the generated folder, so the values compared below have passed
    // through the files and not through the first manager's memory.
    UCSManager reader({folder.categoriesPath(), folder.topPath(), {out}}, {});
    ASSERT_TRUE(reader.loadUCSMatrix());
    const auto matrix = reader.matrix();
    ASSERT_EQ(matrix->rows(), 9u);
    QStringList ids;
    for (const UCSCategory& r : ucs->rows()) ids.append(r.catID);
    // The prompts went out sorted by length, but the map must be in catalogue order, so each
    // answer has to be put back at its row's place.
    EXPECT_EQ(matrix->catIDs, ids);
    for (std::size_t r = 0; r < 9; ++r) {
        const std::string prompt = UCSManager::matrixPrompt(ucs->rows()[r]);
        // Comparing bits is stricter than ==, which treats 0.0 and -0.0 as equal. It also shows
        // that the vectors are stored as received, without being normalised.
        for (std::size_t c = 0; c < 1024; ++c)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(matrix->values[r * 1024 + c]),
                      std::bit_cast<std::uint32_t>(valueFor(prompt, c)))
                << "row " << r << " (" << prompt << ")";
    }
}

TEST(UcsMatrix, AnEmbedderFailingHalfwayLeavesNoFiles) {
    auto ucs = realCatalogue();
    ASSERT_EQ(ucs->rows().size(), 752u);
    FakeTextEmbedder embedder([](const std::vector<std::string>& texts, int call) -> Result<Embeddings> {
        // Calls count from 0, so the sixth batch fails after five good ones. The 752 prompts of
        // the real catalogue need enough batches to get that far; the nine fixture rows would not.
        if (call == 5) return std::unexpected(VessaError::modelNotInstalled());
        Embeddings e(texts.size(), 1024);
        for (std::size_t r = 0; r < texts.size(); ++r) e.row(r)[0] = 1.0f;
        return e;
    });
    QTemporaryDir dir;
    const auto result = ucs->calculateUCSMatrix(embedder, dir.filePath("out"));
    ASSERT_FALSE(result);
    // The embedder's own error has to reach the caller unchanged.
    EXPECT_TRUE(result.error().is(VessaError::Kind::modelNotInstalled));
    // The count has to stop at the failing call: no batch is sent after it.
    EXPECT_EQ(embedder.calls, 6);
    // Neither file may exist, since a partial matrix or a map without its matrix would be found by
    // a later load.
    EXPECT_FALSE(QFile::exists(dir.filePath("out/ucs_matrix.bin")));
    EXPECT_FALSE(QFile::exists(dir.filePath("out/ucs_map.json")));

    // A tower answering with the wrong shape is a failure too.
    FakeTextEmbedder shortRows([](const std::vector<std::string>& texts, int) -> Result<Embeddings> {
        return Embeddings(texts.size(), 512);
    });
    EXPECT_FALSE(ucs->calculateUCSMatrix(shortRows, dir.filePath("out")));
    EXPECT_FALSE(QFile::exists(dir.filePath("out/ucs_map.json")));
}

// ---- Autofill ----

TEST(UcsAutofill, AUCSFileNameFillsFirstAndAlwaysReportsTrue) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    AudioAsset asset;
    // The name parses to just the values set below, so filling changes nothing. The result is true
    // because the name was recognised, not because a field changed.
    asset.fileName = "DOORWood-Front_Creak_JD_MYLIB_take.wav";
    asset.ucsCatID = "DOORWood";
    asset.ucsFxName = "Creak";
    asset.ucsCreatorID = "JD";
    asset.ucsSourceID = "MYLIB";
    asset.ucsUserCategory = "Front";
    asset.ucsUserData = "take";
    EXPECT_TRUE(ucs->autofillUCS(asset, {}, false, nullptr, {}, false)); // nothing differs, still true

    // Without override only empty fields are filled.
    AudioAsset partial;
    partial.fileName = asset.fileName;
    partial.ucsFxName = "Mine";
    // An empty string counts as unfilled, so it takes "take" from the name, whereas "Mine" is
    // kept.
    partial.ucsUserData = "";
    EXPECT_TRUE(ucs->autofillUCS(partial, {}, false, nullptr, {}, false));
    EXPECT_EQ(partial.ucsFxName, "Mine");
    EXPECT_EQ(partial.ucsUserData, "take");
    EXPECT_EQ(partial.ucsCatID, "DOORWood");
}

TEST(UcsAutofill, OverrideWithAUCSNameClearsWhatTheNameLacks) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    AudioAsset asset;
    asset.fileName = "DOORMetl_Slam_AB_LIB.wav";
    asset.ucsCatID = "RAIN";
    asset.ucsUserData = "old data";
    asset.ucsVendorCategory = "Vendor";
    // The bext result disagrees with the file name in each field they share, so a wrong order of
    // steps would show in the checks below.
    const UCSParsedResult bext{"RAIN", "GENERAL", "RAIN", "Bext FX", "BX", "BXLIB", {}, {}, "bext data"};
    // With override and a UCS name, the old fields are cleared, the name fills what it has, and
    // the bext result then fills the gaps. "old data" therefore gives way to "bext data", while
    // the vendor category, which neither source has, ends up absent.
    EXPECT_TRUE(ucs->autofillUCS(asset, {}, true, nullptr, bext, false));
    EXPECT_EQ(asset.ucsCatID, "DOORMetl");
    EXPECT_EQ(asset.ucsFxName, "Slam");
    EXPECT_EQ(asset.ucsCreatorID, "AB");
    EXPECT_EQ(asset.ucsSourceID, "LIB");
    // Step 3 is not forced after a UCS name: the bext only fills what is still empty.
    EXPECT_EQ(asset.ucsUserData, "bext data");
    EXPECT_FALSE(asset.ucsVendorCategory);
}

TEST(UcsAutofill, StrictModeTakesOnlyTheBextResult) {
    CatalogueFolder folder;
    writeBasisMatrix(folder.modelsPath(), {"DOORWood"});
    auto ucs = folder.manager();
    AudioAsset asset;
    asset.fileName = "door creak 01.wav";
    asset.artist = "Artist";
    asset.ucsSourceID = "Mine";
    const UCSParsedResult bext{"RAIN", "GENERAL", "RAIN", "Rain Fx", "JD", "", {}, {}, {}};
    // This vector matches DOORWood perfectly, and the file name points to DOORWood as well. A
    // CatID of RAIN therefore shows that both were ignored.
    const Embeddings audio = embeddingsOf({vectorOf({{0, 1.0f}})});
    EXPECT_TRUE(ucs->autofillUCS(asset, {}, false, &audio, bext, true));
    EXPECT_EQ(asset.ucsCatID, "RAIN");
    EXPECT_EQ(asset.ucsFxName, "Rain Fx");
    EXPECT_EQ(asset.ucsCreatorID, "JD");
    // The bext source ID is an empty string, which must not clear a value already set.
    EXPECT_EQ(asset.ucsSourceID, "Mine");
    // The matrix is loaded on first need, so its absence shows that audio inference was not
    // reached.
    EXPECT_FALSE(ucs->matrix()); // no inference ran

    AudioAsset plain;
    plain.fileName = "door creak 01.wav";
    // Strict mode without a bext result has nothing to take: it returns false and leaves the FX
    // name empty, although the file name could supply one.
    EXPECT_FALSE(ucs->autofillUCS(plain, {}, false, nullptr, {}, true));
    EXPECT_FALSE(plain.ucsFxName);
}

TEST(UcsAutofill, PlainMetadataFillsNameCreatorAndSource) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    struct Case {
        const char* label;
        Opt artist, album;
        Opt creator, source;
    };
    // The artist becomes the creator ID and the album title the source ID. A blank artist is
    // skipped, but one with outer spaces is stored with them, unlike in fillField, which trims.
    const Case cases[] = {
        {"both", "Jane Doe", "Field Recordings", "Jane Doe", "Field Recordings"},
        {"blank artist", "  \t", "Lib", {}, "Lib"},
        {"untrimmed artist stored as is", " Jane ", {}, " Jane ", {}},
    };
    for (const Case& c : cases) {
        AudioAsset asset;
        asset.fileName = "Knock Knock 01.wav";
        asset.artist = c.artist;
        asset.albumTitle = c.album;
        EXPECT_TRUE(ucs->autofillUCS(asset, {}, false, nullptr, {}, false)) << c.label;
        // The FX name is the file name without its extension. These words match no catalogue
        // token, so no CatID follows from them.
        EXPECT_EQ(asset.ucsFxName, "Knock Knock 01") << c.label;
        EXPECT_EQ(asset.ucsCreatorID, c.creator) << c.label;
        EXPECT_EQ(asset.ucsSourceID, c.source) << c.label;
        EXPECT_FALSE(asset.ucsCatID) << c.label;
    }
}

TEST(UcsAutofill, TextNamesTheCatIDWithoutAudio) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    AudioAsset asset;
    // Two parts are too few for a UCS name, so this goes to text inference, which splits at the
    // underscore and the hyphen and finds "door" and "creak".
    asset.fileName = "Door_Creak-01.wav";
    // FX name, creator and source are set beforehand, so the CatID is the one thing left that can
    // make the result true.
    asset.ucsFxName = "x";
    asset.ucsCreatorID = "y";
    asset.ucsSourceID = "z";
    EXPECT_TRUE(ucs->autofillUCS(asset, {}, false, nullptr, {}, false));
    EXPECT_EQ(asset.ucsCatID, "DOORWood");
    // The context string and the artist are read too.
    AudioAsset other;
    other.fileName = "take 7.wav";
    other.artist = "doorwood";
    // The context alone would lead to DOORMetl. The artist contains a whole CatID, and that takes
    // precedence over words from a subcategory.
    EXPECT_TRUE(ucs->autofillUCS(other, QString("metal"), false, nullptr, {}, false));
    EXPECT_EQ(other.ucsCatID, "DOORWood");
    // A set CatID is kept unless forced.
    AudioAsset kept;
    kept.fileName = "door creak.wav";
    kept.ucsCatID = "RAIN";
    ucs->autofillUCS(kept, {}, false, nullptr, {}, false);
    EXPECT_EQ(kept.ucsCatID, "RAIN");
    EXPECT_TRUE(ucs->autofillUCS(kept, {}, true, nullptr, {}, false));
    EXPECT_EQ(kept.ucsCatID, "DOORWood");
}

TEST(UcsAutofill, ForcedFallbacksReplaceWhatTheBextStored) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    AudioAsset asset;
    asset.fileName = "steel clang.wav";
    asset.artist = "Jane";
    asset.ucsFxName = "Old";
    const UCSParsedResult bext{"RAIN", "GENERAL", "RAIN", "Bext", "BX", "BXLIB", {}, {}, "data"};
    // The forced steps run in order, and later ones overwrite earlier ones. The bext result stores
    // all its fields first, then the file name and artist replace the FX name and creator, and
    // "steel" in the name replaces RAIN with DOORMetl.
    EXPECT_TRUE(ucs->autofillUCS(asset, {}, true, nullptr, bext, false));
    EXPECT_EQ(asset.ucsFxName, "steel clang");
    EXPECT_EQ(asset.ucsCreatorID, "Jane");
    EXPECT_EQ(asset.ucsSourceID, "BXLIB"); // no album title: the bext value stays
    EXPECT_EQ(asset.ucsUserData, "data");
    EXPECT_EQ(asset.ucsCatID, "DOORMetl"); // text inference replaces the bext CatID
}

TEST(UcsAutofill, AudioDecidesAmongTheTextsCandidates) {
    CatalogueFolder folder;
    // The score indices below refer to this order: 0 is DOORWood, 1 DOORMetl, 2 DOORSlid and 3
    // RAIN.
    writeBasisMatrix(folder.modelsPath(), {"DOORWood", "DOORMetl", "DOORSlid", "RAIN"});
    auto ucs = folder.manager();
    AudioAsset asset;
    asset.fileName = "door 01.wav"; // candidates: the three DOORS rows
    // RAIN scores highest but is not a candidate; among the doors DOORSlid wins.
    const Embeddings audio = embeddingsOf({audioWithScores({{3, 0.9f}, {2, 0.3f}, {1, 0.1f}})});
    // The text alone gives three candidates and no exact CatID, so they are passed on as the
    // allowed set. RAIN's 0.9 is then out of the running, and 0.3 beats 0.1.
    EXPECT_TRUE(ucs->autofillUCS(asset, {}, false, &audio, {}, false));
    EXPECT_EQ(asset.ucsCatID, "DOORSlid");
}

TEST(UcsAutofill, WithoutAMatrixOneWarningAndTheOtherStepsStillApply) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    const Embeddings audio = embeddingsOf({vectorOf({{0, 1.0f}})});
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        AudioAsset asset;
        // "door" gives just a category, so each of the three assets goes on to the audio step and
        // asks for the missing matrix.
        asset.fileName = "door 0" + QString::number(i) + ".wav";
        asset.albumTitle = "Lib";
        EXPECT_TRUE(ucs->autofillUCS(asset, {}, false, &audio, {}, false));
        EXPECT_EQ(asset.ucsFxName, "door 0" + QString::number(i));
        EXPECT_EQ(asset.ucsSourceID, "Lib");
        EXPECT_FALSE(asset.ucsCatID);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    // One manager serves all three assets and reports the missing files once; the second and third
    // requests stay silent.
    EXPECT_EQ(count(out, "⚠️"), 1) << out;
    EXPECT_TRUE(folder.alerts.empty());
}

TEST(UcsAutofill, ACorruptMatrixAlertsOnceIn100Autofills) {
    CatalogueFolder folder;
    writeBasisMatrix(folder.modelsPath(), {"DOORWood", "DOORMetl"});
    // The map is valid JSON but an object, so the load fails with an alert and not with the
    // warning for missing files.
    writeFile(folder.modelsPath() + "/ucs_map.json", "{\"not\": \"a list\"}");
    auto ucs = folder.manager();
    const Embeddings audio = embeddingsOf({vectorOf({{0, 1.0f}})});
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i) {
        AudioAsset asset;
        asset.fileName = "door.wav";
        // The files don't change during the loop, so the remembered failure holds and the later 99
        // calls give no new alert.
        ucs->autofillUCS(asset, {}, false, &audio, {}, false);
        EXPECT_FALSE(asset.ucsCatID);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(folder.alerts.size(), 1u);
}

TEST(UcsText, RepeatedCandidatesStayTheCataloguesOwnAndUnchangedByCallers) {
    // The same rows of two catalogues, under other CatIDs: a thread's last candidate set must
    // not pass from one to the other, nor carry a caller's change into the next answer.
    CatalogueFolder first, second;
    second.setCatalogue({row("DOORS", "OAK", "DOOROak", "DOOR", "门", "橡木门"),
                         row("DOORS", "IRON", "DOORIron", "DOOR", "门", "铁门"),
                         row("DOORS", "GATE", "DOORGate", "DOOR", "门", "大门")});
    auto a = first.manager();
    auto b = second.manager();
    const QSet<QString> doorsOfA{"DOORWood", "DOORMetl", "DOORSlid"}, doorsOfB{"DOOROak", "DOORIron", "DOORGate"};
    // The inner loops repeat a question to one catalogue, which may be answered from the
    // remembered set; the outer loop comes back to the first catalogue after the second has
    // answered on the same thread.
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 2; ++k) EXPECT_EQ(a->extractUCSFromText("door").candidates, doorsOfA);
        for (int k = 0; k < 2; ++k) EXPECT_EQ(b->extractUCSFromText("door").candidates, doorsOfB);
    }
    std::optional<QSet<QString>> changed = a->extractUCSFromText("door").candidates;
    ASSERT_TRUE(changed);
    // QSet shares its data until it is written to, so this change must detach the caller's copy
    // and leave the remembered set as it was.
    changed->insert("RAIN");
    changed->remove("DOORWood");
    EXPECT_EQ(a->extractUCSFromText("door").candidates, doorsOfA);
    // A union with the tone rows starts from the same door candidates, so it would also show a set
    // that had been changed.
    EXPECT_EQ(a->extractUCSFromText("door tone").candidates,
              QSet<QString>({"DOORWood", "DOORMetl", "DOORSlid", "BEEPTone", "BEEPTonU"}));
}

TEST(UcsText, TwoCataloguesOnOneThreadKeepTheirOwnAnswers) {
    // Each thread remembers the words it has looked up; the memory belongs to one catalogue.
    CatalogueFolder first, second;
    // "steel" is a synonym in both catalogues but leads to different rows, so an answer remembered
    // for the wrong one shows at once.
    second.setCatalogue({row("GLASS", "BREAK", "GLASBrk", "GLAS", "玻璃", "破碎", "steel, shatter")});
    auto a = first.manager();
    auto b = second.manager();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a->extractUCSFromText("Steel").exactCatID, "DOORMetl");
        EXPECT_EQ(b->extractUCSFromText("Steel").exactCatID, "GLASBrk");
    }
    // The old manager has to be destroyed before the new one is made, or its address could not be
    // used again.
    a.reset();
    auto c = first.manager(); // a new catalogue, perhaps at the old one's address
    // "shatter" is a synonym in the second catalogue alone. Here it must find nothing, so that
    // "steel" decides by itself.
    EXPECT_EQ(c->extractUCSFromText("steel shattering").exactCatID, "DOORMetl");
}
