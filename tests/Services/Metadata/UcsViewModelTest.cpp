// The browse model (tree and completion list) and the UCS search token.
#include "Services/Metadata/UCSViewModel.h"
#include "UcsFixture.h"

#include <nlohmann/json.hpp>
#include <QSignalSpy>

using namespace vessa;
using namespace vessa::testing;

namespace {

// Checks how UCSViewModel turns catalogue rows into a category tree, a filtered browser list and a
// completion list, and how UCSToken behaves as a value, a hash key and JSON. Tests that need
// special rows change the CatalogueFolder before asking it for a manager, and the model is then
// built on that manager. The two ids overloads reduce nodes or tokens to id lists, a category
// directly followed by its children, so one comparison covers both content and order.
QStringList ids(const std::vector<UCSBrowserNode>& nodes) {
    QStringList out;
    for (const UCSBrowserNode& n : nodes) {
        out << n.id;
        if (n.children)
            for (const UCSBrowserNode& child : *n.children) out << child.id;
    }
    return out;
}

QStringList ids(const std::vector<UCSToken>& tokens) {
    QStringList out;
    for (const UCSToken& t : tokens) out << t.id();
    return out;
}

} // namespace

TEST(UcsViewModel, BuildsTheTreeInCodePointOrder) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    UCSViewModel model(*ucs);
    QStringList categories;
    for (const auto& node : model.rawNodes()) categories << node.category;
    // Categories differing only in case stay separate, and "BEEPS" precedes "Beeps" because 'E' is
    // 0x45 and 'e' is 0x65.
    EXPECT_EQ(categories, QStringList({"BEEPS", "Beeps", "DOORS", "RAIN", "WEATHER"}));
    const auto& beeps = model.rawNodes()[0];
    ASSERT_EQ(beeps.items.size(), 2u);
    EXPECT_EQ(beeps.items[0].subCategory, "TONE"); // upper case first
    EXPECT_EQ(beeps.items[1].subCategory, "Tone");
    const auto& doors = model.rawNodes()[2];
    EXPECT_EQ(doors.catShorts, QStringList({"DOOR", "DRSL"}));
    // With several short codes in a category, the single-valued field holds the first of the list.
    EXPECT_EQ(doors.catShort, "DOOR");
    // An empty query returns the whole tree. The CAT_ prefix keeps the category id CAT_RAIN apart
    // from the child row whose CatID is RAIN.
    EXPECT_EQ(ids(model.getBrowserNodes("")),
              QStringList({"CAT_BEEPS", "BEEPTonU", "BEEPTone", "CAT_Beeps", "BPSSoft", "CAT_DOORS", "DOORMetl",
                           "DOORSlid", "DOORWood", "CAT_RAIN", "RAIN", "RAINGlas", "CAT_WEATHER", "THUN"}));
}

TEST(UcsViewModel, CodePointOrderPutsSupplementaryPlanesLast) {
    // U+1F600 is a surrogate pair in UTF-16, which plain UTF-16 order would put before U+FF21.
    EXPECT_TRUE(codePointLess(QString::fromUtf8("\uFF21"), QString::fromUtf8("\U0001F600")));
    // The reverse must be false too. U+1F600 starts with the unit 0xD83D, which is below 0xFF21,
    // so comparing plain UTF-16 units would answer true here.
    EXPECT_FALSE(codePointLess(QString::fromUtf8("\U0001F600"), QString::fromUtf8("\uFF21")));
    EXPECT_TRUE(codePointLess(u"A", u"a"));
    // A string sorts before any longer string that it begins.
    EXPECT_TRUE(codePointLess(u"ab", u"abc"));
}

TEST(UcsViewModel, CategoryNodesCarryTheirShortCodesAndExplanation) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    UCSViewModel model(*ucs);
    const auto nodes = model.getBrowserNodes("sliding");
    ASSERT_EQ(nodes.size(), 1u);
    const UCSBrowserNode& doors = nodes[0];
    EXPECT_TRUE(doors.isCategory);
    EXPECT_EQ(doors.catShort, "DOOR");
    // The category describes all of its rows, not just the matches: both codes and the full
    // explanation remain although the query leaves only the DRSL child.
    EXPECT_EQ(doors.catShortDisplay, "DOOR/DRSL");
    EXPECT_EQ(doors.explanations, "WOOD, METAL, SLIDING");
    EXPECT_EQ(doors.categoryZh, "门");
    EXPECT_TRUE(doors.subCategory.isEmpty() && doors.catID.isEmpty());
    ASSERT_EQ(doors.children->size(), 1u);
    const UCSBrowserNode& child = (*doors.children)[0];
    EXPECT_FALSE(child.isCategory);
    EXPECT_EQ(child.id, "DOORSlid");
    EXPECT_EQ(child.catShortDisplay, "DRSL");
    EXPECT_EQ(child.synonyms, "glide");
    EXPECT_EQ(child.subCategoryZh, "推拉门");
    // A leaf has no child list at all, which is different from having an empty one.
    EXPECT_FALSE(child.children);
}

TEST(UcsViewModel, BrowserAndCompletionFilterTables) {
    CatalogueFolder folder;
    std::vector<UCSCategory> rows = fixtureRows();
    // This gives WEATHER a second row beside THUN, so the "gust" cases also show that a category
    // is kept while its non-matching child is dropped.
    rows.push_back(row("WEATHER", "WIND", "WINDGen", "WIND", "天气", "风", "Gust, Breeze"));
    folder.setCatalogue(rows);
    auto ucs = folder.manager();
    UCSViewModel model(*ucs);
    struct Case {
        QString query;
        QStringList browser;
        QStringList completion;
    };
    // The browser adds the parent of a matching row, while completion offers the category only
    // when the query matches the category itself. A match on the category name, as with "doors",
    // brings in its children in both lists. The empty query takes its expected browser list from
    // the model, so what that row pins is the empty completion list.
    const Case cases[] = {
        {"木门", {"CAT_DOORS", "DOORWood"}, {"DOORWood"}},            // Chinese subcategory only
        {"SLID", {"CAT_DOORS", "DOORSlid"}, {"DOORSlid"}},            // upper-case query
        {"gust", {"CAT_WEATHER", "WINDGen"}, {}},                     // synonym stored with capitals
        {"Gust", {"CAT_WEATHER", "WINDGen"}, {}},                     // the query is lower-cased as well
        {"drsl", {"CAT_DOORS", "DOORSlid"}, {}},                      // short code: browser rows only
        {"doors", {"CAT_DOORS", "DOORMetl", "DOORSlid", "DOORWood"}, {"CAT_DOORS", "DOORMetl", "DOORSlid", "DOORWood"}},
        {"wooden", {"CAT_DOORS", "DOORWood"}, {}},                    // explanation: browser only
        {"", ids(model.getBrowserNodes("")), {}},
        {"zzz", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(model.getBrowserNodes(c.query)), c.browser) << c.query.toStdString();
        EXPECT_EQ(ids(model.getFlatUCSTokens(c.query)), c.completion) << c.query.toStdString();
    }
}

// One category and 30 rows give 31 candidates. The category takes the first of the ten places,
// leaving nine for GEARs0 to GEARs8.
TEST(UcsViewModel, CompletionStopsAtTenInTreeOrder) {
    CatalogueFolder folder;
    std::vector<UCSCategory> rows;
    // Subcategories are padded to two digits so that text order equals number order, SUB02 before
    // SUB10. The CatIDs are not padded; sorting by them would put GEARs10 straight after GEARs1
    // and change the last token.
    for (int i = 0; i < 30; ++i)
        rows.push_back(row("GEAR", QString("SUB%1").arg(i, 2, 10, QChar('0')), QString("GEARs%1").arg(i), "GEAR", "齿轮",
                           QString("子%1").arg(i)));
    folder.setCatalogue(rows);
    auto ucs = folder.manager();
    UCSViewModel model(*ucs);
    const auto tokens = model.getFlatUCSTokens("gear");
    ASSERT_EQ(tokens.size(), 10u);
    EXPECT_EQ(tokens[0].id(), "CAT_GEAR");
    EXPECT_TRUE(tokens[0].isCategory());
    EXPECT_EQ(tokens[0].catID, "GEAR");
    EXPECT_EQ(tokens[0].categoryZh, "齿轮");
    // A category token leaves these optional fields absent instead of filling them with empty
    // strings.
    EXPECT_FALSE(tokens[0].synonyms || tokens[0].subCategoryZh || tokens[0].synonymsZh);
    EXPECT_EQ(tokens[1].catID, "GEARs0");
    EXPECT_EQ(tokens[9].catID, "GEARs8");
}

TEST(UcsViewModel, AnEmptyCatalogueGivesAnEmptyModel) {
    CatalogueFolder folder;
    // The file has to go before the manager is created, so that the manager meets a missing
    // catalogue.
    QFile::remove(folder.categoriesPath());
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this call and discarded, which keeps anything printed
    // here out of the test log.
    auto ucs = folder.manager();
    ::testing::internal::GetCapturedStdout();
    UCSViewModel model(*ucs);
    EXPECT_TRUE(model.rawNodes().empty());
    EXPECT_TRUE(model.getBrowserNodes("").empty());
    EXPECT_TRUE(model.getFlatUCSTokens("a").empty());
}

TEST(UcsViewModel, ExpandedIdsNotifyOnChange) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    UCSViewModel model(*ucs);
    QSignalSpy spy(&model, &UCSViewModel::expandedIdsChanged);
    model.setExpandedIds({"CAT_DOORS"});
    // Setting an equal set again must not emit the signal, so the count stays at one.
    model.setExpandedIds({"CAT_DOORS"});
    EXPECT_EQ(spy.count(), 1);
    // Reading through the property system also checks the declared type: value() would give an
    // empty set if the stored type could not be converted.
    EXPECT_EQ(model.property("expandedIds").value<QSet<QString>>(), QSet<QString>({"CAT_DOORS"}));
}

TEST(UcsRealCatalogue, BrowseModelOverTheRealCatalogue) {
    auto ucs = realCatalogue();
    UCSViewModel model(*ucs);
    EXPECT_EQ(model.rawNodes().size(), 82u);
    // The unfiltered list has one token per row plus one per category, 834 in total, and is not
    // cut at ten.
    EXPECT_EQ(model.allFlatUCSTokens().size(), 752u + 82u);
    const auto all = model.getBrowserNodes("");
    // Returns an empty string when no node has that category, so a missing category fails the
    // comparison below.
    auto display = [&](const QString& category) {
        for (const auto& node : all)
            if (node.category == category) return node.catShortDisplay;
        return QString();
    };
    EXPECT_EQ(display("ARCHIVED"), "ADR/ASSET/BNCE/IR/LPGRP/MIX/PFX/PROD/RAW/REF/SCNE/TEST/TMARK/WIP/WTF");
    EXPECT_EQ(display("SWOOSHES"), "SWSH/WHSH");
    const auto browser = model.getBrowserNodes("木门");
    EXPECT_TRUE(ids(browser).contains("DOORWood"));
    EXPECT_TRUE(ids(model.getFlatUCSTokens("木门")).contains("DOORWood"));
}

TEST(UcsToken, IdEqualityHashAndJson) {
    const UCSToken category{"DOORS", {}, "DOOR", {}, "门", {}, {}};
    const UCSToken nameless{"", {}, "DOOR", {}, {}, {}, {}};
    const UCSToken sub{"DOORS", "WOOD", "DOORWood", "creak", "门", "木门", {}};
    // The id depends on which fields are filled. Without a subcategory it is CAT_ plus the
    // category name, or the CatID if that name is empty; with a subcategory it is the CatID.
    EXPECT_EQ(category.id(), "CAT_DOORS");
    EXPECT_EQ(nameless.id(), "DOOR");
    EXPECT_EQ(sub.id(), "DOORWood");

    UCSToken emptySynonyms = sub;
    emptySynonyms.synonymsZh = "";
    EXPECT_NE(emptySynonyms, sub); // absent and empty differ
    // Unequal values may share a hash in general; this pins that absent and empty synonyms give
    // different hashes for this token.
    EXPECT_NE(qHash(emptySynonyms), qHash(sub));
    EXPECT_EQ(qHash(UCSToken(sub)), qHash(sub));
    // Both hash functions must agree, so standard and Qt containers see the same value.
    EXPECT_EQ(std::hash<UCSToken>{}(sub), qHash(sub));
    QSet<UCSToken> set{sub, UCSToken(sub), category};
    // The copy of sub collapses into the original, leaving sub and category.
    EXPECT_EQ(set.size(), 2);

    const nlohmann::ordered_json json = sub.toJson();
    // An absent optional field is left out of the JSON, not written as null, and the round trips
    // below restore it as absent.
    EXPECT_FALSE(json.contains("synonymsZh"));
    EXPECT_EQ(json.at("subCategoryZh"), "木门");
    EXPECT_EQ(UCSToken::fromJson(json).value(), sub);
    EXPECT_EQ(UCSToken::fromJson(category.toJson()).value(), category);
    EXPECT_EQ(UCSToken::jsonKeys().first(), "category");
    EXPECT_EQ(UCSToken::jsonKeys().size(), 7);

    // In turn: no category, no catID, a number as category, and a number in an optional field.
    // Each must reject the whole object, even when only an optional field is wrong.
    for (const char* bad : {R"({"catID": "X"})", R"({"category": "X"})", R"({"category": 1, "catID": "X"})",
                            R"({"category": "A", "catID": "X", "synonyms": 3})"})
        EXPECT_FALSE(UCSToken::fromJson(nlohmann::ordered_json::parse(bad))) << bad;
    // Unknown keys are ignored, and a token read without a subcategory counts as a category.
    const auto withExtra = UCSToken::fromJson(nlohmann::ordered_json::parse(R"({"category": "A", "catID": "X", "other": 1})"));
    ASSERT_TRUE(withExtra);
    EXPECT_TRUE(withExtra->isCategory());
}
