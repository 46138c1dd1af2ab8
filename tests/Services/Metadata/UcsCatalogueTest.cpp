// The catalogue: loading, its failures, lookups, resolution and the inverted indexes.
#include "UcsFixture.h"

#include <QProcess>

#include "tests/support/Python.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

using namespace vessa;
using namespace vessa::testing;

namespace {

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

// The fixture writes its nine rows to disk and manager() reads them back while it is being built.
// A lookup that finds nothing is an ordinary answer here, so the last check expects no alert.
TEST(UcsCatalogue, LooksUpCatIDsExactlyThenIgnoringCase) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    ASSERT_EQ(ucs->categoriesByCatID().size(), 9);
    EXPECT_EQ(ucs->getCategoryInfo("DOORWood")->subCategory, "WOOD");
    // No row is spelled this way, so the exact lookup misses and the answer has to come from the
    // one that ignores case.
    const auto other = ucs->getCategoryInfo("dOORwOOD");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->catID, "DOORWood"); // the catalogue's spelling
    // A prefix of a CatID is no match, and neither is the empty string; both give an empty
    // optional.
    EXPECT_FALSE(ucs->getCategoryInfo("DOORWoo"));
    EXPECT_FALSE(ucs->getCategoryInfo(""));
    EXPECT_TRUE(folder.alerts.empty());
}

TEST(UcsCatalogue, ParentCatIDsMatchTheCategoryNameExactly) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    // QStringList compares element by element, so this also fixes the order: CatIDs come out in
    // the order of the catalogue rows.
    EXPECT_EQ(ucs->parentCatIDs("DOORS"), QStringList({"DOORWood", "DOORMetl", "DOORSlid"}));
    EXPECT_EQ(ucs->parentCatIDs("Beeps"), QStringList({"BPSSoft"}));
    // Folding case here would merge BEEPS and Beeps, two fixture categories that hold different
    // CatIDs.
    EXPECT_FALSE(ucs->parentCatIDs("doors"));
}

TEST(UcsCatalogue, ResolvesCatIDsBeforeCategoriesBeforeShortCodes) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    const QStringList doors{"DOORWood", "DOORMetl", "DOORSlid"};
    struct Case {
        QString text;
        std::optional<UCSStringResolution> expected;
    };
    // Input is trimmed and compared without case. "beep" is the short code of BEEPS and gives its
    // two rows, but "BEEPS" lowers to "beeps", a key that BEEPS and Beeps share. The Beeps row
    // comes last in the fixture, so its single CatID is the answer. The expected children are
    // copied from the manager's own rows, so those lookups must succeed while the table is built.
    const Case cases[] = {
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
        {"nothing", std::nullopt},
        {" doorwood\n", UCSExactChild{*ucs->getCategoryInfo("DOORWood")}},
        {"Rain", UCSExactChild{*ucs->getCategoryInfo("RAIN")}},   // CatID and category name: the CatID
        {"thun", UCSExactChild{*ucs->getCategoryInfo("THUN")}},   // CatID and short code: the CatID
        {"doors", UCSParentCategory{"DOORS", doors}},
        {"drsl", UCSParentCategory{"DOORS", doors}},              // the category's second short code
        {"DOOR", UCSParentCategory{"DOORS", doors}},
        {"beep", UCSParentCategory{"BEEPS", {"BEEPTone", "BEEPTonU"}}},
        {"BEEPS", UCSParentCategory{"Beeps", {"BPSSoft"}}},      // the later row of a lower-cased name wins
    };
    for (const Case& c : cases) EXPECT_EQ(ucs->resolveUCSString(c.text), c.expected) << c.text.toStdString();
}

// A CatID is left out of this index when its lower-cased form equals its own category name or
// short code: RAIN lies in category RAIN, and THUN has the short code THUN. DOORWood differs from
// both DOORS and DOOR, so it is kept.
TEST(UcsCatalogue, ExactIndexLeavesOutCatIDsEqualToTheirCategoryOrShortCode) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    EXPECT_EQ(ucs->exactCatIDFor("doorwood"), "DOORWood");
    EXPECT_FALSE(ucs->exactCatIDFor("rain"));
    EXPECT_FALSE(ucs->exactCatIDFor("thun"));
    EXPECT_FALSE(ucs->exactCatIDFor("DOORWood")); // keys are lower-cased
    // Both still resolve.
    EXPECT_TRUE(ucs->getCategoryInfo("rain"));
    // THUN is missing from the exact index, yet it must still resolve to the row itself and not to
    // its parent category WEATHER.
    EXPECT_TRUE(std::holds_alternative<UCSExactChild>(*ucs->resolveUCSString("thun")));
}

TEST(UcsCatalogue, IndexesEnglishWordsAndChineseTokens) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    struct Case {
        QString token;
        QStringList categories;
        QStringList catIDs;
    };
    // Words from category names and short codes lead to categories, words from subcategories and
    // synonyms lead to rows. "rain" does both, because the RAIN row lists it as a synonym too.
    // Synonyms split at semicolons as well as commas, so "drizzle;shower" gives two tokens and is
    // none itself. "Tone" and "TONE" fall together under one lower-cased key.
    const Case cases[] = {
        {"doors", {"DOORS"}, {}},
        {"drsl", {"DOORS"}, {}},
        {"wood", {}, {"DOORWood"}},
        {"creak", {}, {"DOORWood"}},
        {"rain", {"RAIN"}, {"RAIN"}},
        {"drizzle", {}, {"RAIN"}},
        {"shower", {}, {"RAIN"}},
        {"drizzle;shower", {}, {}},
        {"tone", {}, {"BEEPTone", "BEEPTonU"}},
        {"beeps", {"BEEPS", "Beeps"}, {}},
    };
    for (const Case& c : cases) {
        // Both sides are sorted, so the table fixes which names a token leads to but not their
        // order.
        EXPECT_EQ(sorted(ucs->categoriesForToken(c.token)), sorted(c.categories)) << c.token.toStdString();
        EXPECT_EQ(sorted(ucs->catIDsForToken(c.token)), sorted(c.catIDs)) << c.token.toStdString();
    }
    // Chinese names are segmented by ICU's dictionary (木门 may become 木 + 门): every word of a
    // Chinese category name leads to the category, every word of a subcategory name or synonym
    // to the row.
    EXPECT_EQ(ucs->categoriesForToken("门"), QStringList({"DOORS"}));
    // The expected pieces come from the manager's own tokenizer, so the check holds however ICU
    // cuts these words. Without the emptiness check, a tokenizer that returned nothing would pass
    // the inner loop unnoticed.
    for (const QString& text : {QString("木门"), QString("木头门")}) {
        const QStringList pieces = UCSManager::tokenizeZh(text);
        ASSERT_FALSE(pieces.isEmpty());
        for (const QString& piece : pieces) EXPECT_TRUE(ucs->catIDsForToken(piece).contains("DOORWood")) << piece.toStdString();
    }
    EXPECT_TRUE(UCSManager::tokenizeZh("，。！ ").isEmpty());
}

// Both files are needed: with either one gone, the rows, the top categories and the resolution are
// all empty. A missing file gives a warning on stdout, whereas malformed content goes to the alert
// sink.
TEST(UcsCatalogue, MissingFilesLeaveTheCatalogueEmptyWithoutAnAlert) {
    for (const char* missing : {"UCS_Categories.json", "UCS_TopCategories.json"}) {
        CatalogueFolder folder;
        QFile::remove(folder.path(missing));
        ::testing::internal::CaptureStdout();
        // The files are loaded while the manager is built, so the stdout capture has to begin
        // before this call.
        auto ucs = folder.manager();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("⚠️"), std::string::npos) << missing;
        EXPECT_TRUE(ucs->categoriesByCatID().isEmpty()) << missing;
        EXPECT_TRUE(ucs->topCategoryExplanations().isEmpty());
        EXPECT_FALSE(ucs->resolveUCSString("doors"));
        EXPECT_TRUE(folder.alerts.empty());
    }
}

TEST(UcsCatalogue, MalformedCatalogueIsRefusedWithTheDecodersMessage) {
    using Json = nlohmann::json;
    const auto dumped = [](const Json& json) { return QByteArray::fromStdString(json.dump(4)); };
    // Builds a broken catalogue from the good one by touching row 0 (DOORWood) alone: the given
    // keys are overwritten first, then one key may be removed. An empty object as the change
    // leaves the row as it is, which suits the cases that only remove a key.
    auto withRow = [&](const Json& change, const std::string& removeKey = {}) {
        Json array = Json::parse(categoriesJson(fixtureRows()).toStdString());
        Json& first = array.at(0);
        for (auto it = change.begin(); it != change.end(); ++it) first[it.key()] = it.value();
        if (!removeKey.empty()) first.erase(removeKey);
        return dumped(array);
    };
    Json repeated = Json::parse(categoriesJson(fixtureRows()).toStdString());
    // Row 1 is DOORMetl, so the copy at the end makes ten rows with one CatID twice, and the error
    // message has to name that CatID.
    repeated.push_back(repeated.at(1));
    struct Case {
        const char* name;
        QByteArray data;
        const char* messagePart;
    };
    // Each case pairs one defect with a word that the message must contain, so a refusal for a
    // different reason fails the test. Synonyms must be a string: the raw array form belongs to
    // the source files that the generator script reads.
    const Case cases[] = {
        {"bad JSON", "[{\"Category\": ", "format"},
        {"not an array", "{}", "array"},
        {"raw Synonyms array", withRow({{"Synonyms", Json::array({"a", "b"})}}), "Synonyms"},
        {"missing CatShort", withRow(Json::object(), "CatShort"), "CatShort"},
        {"missing Chinese name", withRow(Json::object(), "Category_zh"), "Category_zh"},
        {"empty CatID", withRow({{"CatID", ""}}), "CatID"},
        {"empty Category", withRow({{"Category", ""}}), "Category"},
        {"repeated CatID", dumped(repeated), "DOORMetl"},
    };
    for (const Case& c : cases) {
        CatalogueFolder folder;
        writeFile(folder.categoriesPath(), c.data);
        ::testing::internal::CaptureStdout();
        auto ucs = folder.manager();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("❌"), std::string::npos) << c.name;
        // This has to stop the test on a mismatch, because the next lines index alerts[0].
        ASSERT_EQ(folder.alerts.size(), 1u) << c.name;
        EXPECT_EQ(folder.alerts[0].title, "Failed to Load UCS");
        EXPECT_TRUE(folder.alerts[0].message.startsWith("An unexpected error occurred: ")) << c.name;
        EXPECT_TRUE(folder.alerts[0].message.contains(c.messagePart)) << c.name << ": "
                                                                         << folder.alerts[0].message.toStdString();
        EXPECT_TRUE(ucs->categoriesByCatID().isEmpty()) << c.name;
        // The name starts with an underscore, so its CatID is empty. In the "empty CatID" case it
        // would find the bad row if that row had been kept.
        EXPECT_FALSE(ucs->parseFilename("_Creak_JD_MYLIB.wav")) << c.name;
    }
}

TEST(UcsCatalogue, BadTopCategoriesKeepTheRowsButNoIndexes) {
    CatalogueFolder folder;
    // The value 3 is valid JSON but not the string an explanation has to be. The rows load before
    // this failure counts, so lookups by CatID keep working, even without regard to case, while
    // resolution and token lookups find nothing.
    writeFile(folder.topPath(), R"({"DOORS": 3})");
    auto ucs = folder.manager();
    ASSERT_EQ(folder.alerts.size(), 1u);
    EXPECT_EQ(ucs->categoriesByCatID().size(), 9);
    EXPECT_TRUE(ucs->topCategoryExplanations().isEmpty());
    EXPECT_FALSE(ucs->resolveUCSString("doors"));
    EXPECT_TRUE(ucs->catIDsForToken("wood").isEmpty());
    EXPECT_EQ(ucs->getCategoryInfo("doorwood")->catID, "DOORWood");
}

TEST(UcsRealCatalogue, Holds752RowsIn82Categories) {
    auto ucs = realCatalogue();
    EXPECT_EQ(ucs->categoriesByCatID().size(), 752);
    // The map has one entry per CatID and rows() one per catalogue row, so equal sizes mean that
    // no CatID repeats.
    EXPECT_EQ(ucs->rows().size(), 752u);
    EXPECT_EQ(ucs->topCategoryExplanations().size(), 82);
    QSet<QString> categories;
    for (const UCSCategory& r : ucs->rows()) categories.insert(r.category);
    // The distinct names in the rows and the keys of the top-category file are counted separately;
    // both must come to 82.
    EXPECT_EQ(categories.size(), 82);
    EXPECT_EQ(ucs->topCategoryExplanations().value("AIR"), "BURST, HISS, MISC, SUCTION");
}

TEST(UcsRealCatalogue, ResolvesRainAndFoley) {
    auto ucs = realCatalogue();
    const auto rain = ucs->resolveUCSString("rain");
    // The optional is tested before the variant is inspected, and std::get below relies on both
    // checks.
    ASSERT_TRUE(rain && std::holds_alternative<UCSExactChild>(*rain));
    EXPECT_EQ(std::get<UCSExactChild>(*rain).entry.catID, "RAIN");
    // "foly" is a short code and not a CatID, so the answer is the whole category with its five
    // rows, in catalogue order.
    const auto foley = ucs->resolveUCSString("foly");
    ASSERT_TRUE(foley && std::holds_alternative<UCSParentCategory>(*foley));
    EXPECT_EQ(std::get<UCSParentCategory>(*foley).category, "FOLEY");
    EXPECT_EQ(std::get<UCSParentCategory>(*foley).catIDs,
              QStringList({"FOLYClth", "FOLYFeet", "FOLYHand", "FOLYMisc", "FOLYProp"}));
}

TEST(UcsRealCatalogue, InfersFromTextAlone) {
    auto ucs = realCatalogue();
    struct Case {
        QString text;
        QString catID;
    };
    const Case cases[] = {{"Rain on glass", "RAINGlas"}, {"thunder", "THUN"}, {"doorwood", "DOORWood"}};
    for (const Case& c : cases)
        EXPECT_EQ(ucs->extractUCSFromText(c.text).exactCatID, c.catID) << c.text.toStdString();
}

// The index segments each synonym of a list on its own and shares the pieces between rows: every
// word ICU finds in a whole list must still lead to the row, and every word of a Chinese category
// name to its category.
TEST(UcsRealCatalogue, EveryChineseWordOfARowLeadsToIt) {
    auto ucs = realCatalogue();
    for (const UCSCategory& r : ucs->rows()) {
        for (const QString& token : UCSManager::tokenizeZh(r.categoryZh))
            EXPECT_TRUE(ucs->categoriesForToken(token).contains(r.category)) << token.toStdString();
        // A row without Chinese synonyms puts a null pointer in this list and is skipped. The
        // pointers refer to fields of r, so nothing is copied.
        for (const QString* text : {&r.subCategoryZh, r.synonymsZh ? &*r.synonymsZh : nullptr}) {
            if (!text) continue;
            for (const QString& token : UCSManager::tokenizeZh(*text))
                EXPECT_TRUE(ucs->catIDsForToken(token).contains(r.catID)) << r.catID.toStdString() << " " << token.toStdString();
        }
    }
}

TEST(UcsText, LowerCasingMatchesIcusRootMapping) {
    auto icuLower = [](const QString& text) {
        // QString and ICU both hold UTF-16, so the code units pass over unchanged. The root locale
        // keeps language rules such as the Turkish dotless i out of the mapping.
        icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
        unicode.toLower(icu::Locale::getRoot());
        // The length is passed because ICU's buffer need not end in a NUL.
        return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length());
    };
    // Text without ICU's help: ASCII and the CJK range, code point by code point.
    for (char16_t c = 0x3000; c <= 0x9FFF; ++c) {
        // The range holds 28,672 code points, so ASSERT ends the test at the first mismatch
        // instead of reporting thousands.
        const QString one(QChar{c});
        ASSERT_EQ(UCSManager::lowerCased(one), icuLower(one)) << int(c);
    }
    // These need more than a one-to-one mapping: the last sigma of ΟΔΟΣ takes its word-final form,
    // and İ becomes an i plus a combining dot, which makes the text longer. The Latin and CJK
    // mixtures check that text is not treated as CJK because one character is.
    for (const QString& text : {QString("木DOOR门 Creak"), QString("ÀÉ Straße"), QString("ΟΔΟΣ"), QString("İstanbul"),
                               QString("ＡＢＣ木"), QString("Ǆ 木"), QString("")})
        EXPECT_EQ(UCSManager::lowerCased(text), icuLower(text)) << text.toStdString();
}

TEST(UcsResources, GeneratorReproducesTheCommittedFilesByteForByte) {
    const QString source = ucsSourceFolder();
    // The source catalogue lies outside the source tree by default, so a machine without it skips
    // this test instead of failing.
    if (!QFileInfo(source).isDir()) GTEST_SKIP() << "No UCS source catalogue at " << source.toStdString();
    QTemporaryDir out(QStringLiteral(VESSA_BINARY_DIR "/ucs-resources-XXXXXX"));
    ASSERT_TRUE(out.isValid());
    QProcess script;
    script.start(vessa::test::python3(), {QStringLiteral(VESSA_SOURCE_DIR "/scripts/make-ucs-resources"), source, out.path()});
    // The limit is 60 seconds. The exit code is read only after this has succeeded.
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    for (const char* name : {"UCS_Categories.json", "UCS_TopCategories.json"}) {
        QFile generated(out.filePath(name)), committed(QStringLiteral(VESSA_SOURCE_DIR "/resources/") + name);
        ASSERT_TRUE(generated.open(QIODevice::ReadOnly) && committed.open(QIODevice::ReadOnly)) << name;
        // Comparing inside EXPECT_TRUE keeps the contents of two large files out of the failure
        // message.
        EXPECT_TRUE(generated.readAll() == committed.readAll()) << name << " differs from a fresh run";
    }
}

TEST(UcsResources, GeneratorRefusesRepeatedAndMismatchedCatIDs) {
    QTemporaryDir dir;
    using Json = nlohmann::json;
    // Writes one English and one Chinese source file, runs the generator on them and returns its
    // exit code with its error text. Each call overwrites the sources of the call before, so the
    // runs must follow one another.
    auto run = [&](const std::vector<Json>& en, const std::vector<Json>& zh) {
        writeFile(dir.filePath("src/ucs-1-en.json"), QByteArray::fromStdString(Json(en).dump(4)));
        writeFile(dir.filePath("src/ucs-1-zh.json"), QByteArray::fromStdString(Json(zh).dump(4)));
        QProcess script;
        script.start(vessa::test::python3(), {QStringLiteral(VESSA_SOURCE_DIR "/scripts/make-ucs-resources"), dir.filePath("src"),
                                 dir.filePath("out")});
        script.waitForFinished(60000);
        return std::pair(script.exitCode(), QString::fromUtf8(script.readAllStandardError()));
    };
    const Json en{{"Category", "DOORS"}, {"SubCategory", "WOOD"}, {"CatID", "DOORWood"},
                  {"CatShort", "DOOR"},  {"Synonyms", Json::array({"a", "b"})}};
    const Json zh{{"Category", "门"}, {"SubCategory", "木门"}, {"CatID", "DOORWood"}, {"Synonyms", Json::array({"甲", "乙"})}};
    // The good pair has to pass first: it shows that the later refusals come from the one thing
    // each of them changes.
    auto ok = run({en}, {zh});
    EXPECT_EQ(ok.first, 0) << ok.second.toStdString();
    QFile out(dir.filePath("out/UCS_Categories.json"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const Json written = Json::parse(out.readAll().toStdString()).at(0);
    // The generator joins the synonym arrays into single strings, with a comma and a space for
    // English and with the Chinese enumeration comma for Chinese. That is the form the catalogue
    // loader accepts.
    EXPECT_EQ(written.at("Synonyms"), "a, b");
    EXPECT_EQ(written.at("Synonyms_zh"), "甲、乙");
    // The input has no Explanations key, so the output leaves the key out instead of writing an
    // empty value.
    EXPECT_FALSE(written.contains("Explanations"));

    // The output of the first run is still in the folder, so the refusals are judged by the exit
    // code and not by the files.
    EXPECT_NE(run({en, en}, {zh}).first, 0);
    Json other = zh;
    // The English and Chinese rows are paired by CatID, so a Chinese row with another CatID leaves
    // the English one without a partner.
    other["CatID"] = "DOORMetl";
    EXPECT_NE(run({en}, {other}).first, 0);
    Json empty = en;
    empty["CatShort"] = "";
    EXPECT_NE(run({empty}, {zh}).first, 0);
}
