// The UCS file-name and bext description grammars, the generator and the field copy.
#include "UcsFixture.h"

using namespace vessa;
using namespace vessa::testing;

namespace {

using Opt = std::optional<QString>;

// The expected fields of one parse. Category and subcategory are missing because each successful
// case in the tables uses DOORWood, and expectParsed checks for DOORS and WOOD itself.
struct Parsed {
    QString catID, fxName, creatorID, sourceID;
    Opt userCategory, vendorCategory, userData;
};

// Compares one parse with its expectation. A failed ASSERT returns from this helper only, so the
// caller's loop goes on to its next case; the label tells which case failed.
void expectParsed(const std::optional<UCSParsedResult>& actual, const std::optional<Parsed>& expected,
                  const std::string& label) {
    // Both must be present or both absent. After this check, an absent expectation means that
    // there are no fields to compare.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << label;
    if (!expected) return;
    EXPECT_EQ(actual->category, "DOORS") << label;
    EXPECT_EQ(actual->subCategory, "WOOD") << label;
    EXPECT_EQ(actual->catID, expected->catID) << label;
    EXPECT_EQ(actual->fxName, expected->fxName) << label;
    EXPECT_EQ(actual->creatorID, expected->creatorID) << label;
    EXPECT_EQ(actual->sourceID, expected->sourceID) << label;
    EXPECT_EQ(actual->userCategory, expected->userCategory) << label;
    EXPECT_EQ(actual->vendorCategory, expected->vendorCategory) << label;
    EXPECT_EQ(actual->userData, expected->userData) << label;
}

} // namespace

TEST(UcsFilename, ParsesTheFileNameTable) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    const Parsed basic{"DOORWood", "Creak Open", "JD", "MYLIB", {}, {}, {}};
    struct Case {
        QString name;
        std::optional<Parsed> expected;
    };
    // Underscores separate the parts, and everything after the source ID is user data, so
    // "_take_2" gives "take_2". The first hyphen in the CatID part starts the user category ("A-B"
    // stays whole), and the first one in the FX part ends the vendor category. An empty optional
    // part counts as absent, but an empty FX name or creator refuses the name. Only the last
    // extension is removed, hence "MYLIB.old".
    const Case cases[] = {
        {"DOORWood_Creak Open_JD_MYLIB.wav", basic},
        {"DOORWood-Front_Acme-Creak Open_JD_MYLIB_take_2.wav",
         Parsed{"DOORWood", "Creak Open", "JD", "MYLIB", "Front", "Acme", "take_2"}},
        {"doorwood_Creak_JD_MYLIB.aif", Parsed{"DOORWood", "Creak", "JD", "MYLIB", {}, {}, {}}},
        {"DOORWood_Creak-Open_JD_MYLIB.wav", Parsed{"DOORWood", "Open", "JD", "MYLIB", {}, "Creak", {}}},
        {"DOORWood-A-B_Creak_JD_MYLIB.wav", Parsed{"DOORWood", "Creak", "JD", "MYLIB", "A-B", {}, {}}},
        {"DOORWood-_Creak_JD_MYLIB.wav", Parsed{"DOORWood", "Creak", "JD", "MYLIB", {}, {}, {}}},
        {"DOORWood_-Creak_JD_MYLIB.wav", Parsed{"DOORWood", "Creak", "JD", "MYLIB", {}, {}, {}}},
        {"DOORWood_Acme-_JD_MYLIB.wav", std::nullopt},
        {"DOORWood_Creak_JD.wav", std::nullopt},
        {"DOORWood_Creak__MYLIB.wav", std::nullopt},
        {"XXXXNone_Creak_JD_MYLIB.wav", std::nullopt},
        {"DOORWood_Creak_JD_MYLIB.old.wav", Parsed{"DOORWood", "Creak", "JD", "MYLIB.old", {}, {}, {}}},
        {"DOORWood_Creak Open_JD_MYLIB", basic},
        {"DOORWood_Creak_JD_MYLIB_.wav", Parsed{"DOORWood", "Creak", "JD", "MYLIB", {}, {}, {}}},
        {"DOORWood_ Creak _JD_MYLIB.wav", Parsed{"DOORWood", " Creak ", "JD", "MYLIB", {}, {}, {}}},
        // Bad input of every kind: nothing, never a crash.
        {"", std::nullopt},
        {".wav", std::nullopt},
        {"____", std::nullopt},
        {"_Creak_JD_MYLIB.wav", std::nullopt}, // an empty CatID is never a catalogue row
        {QString::fromUtf8("DOORWood\0_Creak_JD_MYLIB", 24), std::nullopt},
        {QString::fromUtf8("DOORWood_\xff\xfe_JD_MYLIB"), Parsed{"DOORWood", "\uFFFD\uFFFD", "JD", "MYLIB", {}, {}, {}}},
        {QString(10240, u'_'), std::nullopt},
        {"DOORWood_" + QString(10240, u'x') + "_JD_MYLIB", Parsed{"DOORWood", QString(10240, u'x'), "JD", "MYLIB", {}, {}, {}}},
    };
    // Two of the names are over 10,000 characters long, so the label takes just the first 60.
    for (const Case& c : cases) expectParsed(ucs->parseFilename(c.name), c.expected, c.name.left(60).toStdString());
}

TEST(UcsFilename, ParsesTheDescriptionTable) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    struct Case {
        QString description;
        Opt originator, reference;
        std::optional<Parsed> expected;
    };
    // Words replace underscores here, and the originator and reference mark where the FX name
    // ends. With JD and MYLIB, "DOORWood Creak Open JD MYLIB take 2" gives "Creak Open" and the
    // user data "take 2". If the pair isn't found, all the words after the CatID are the FX name.
    // The markers are trimmed and matched without case, and the result keeps their own spelling.
    // Unlike a file name, a lone CatID is accepted, with an empty FX name.
    const Case cases[] = {
        {"DOORWood Creak Open JD MYLIB take 2", "JD", "MYLIB",
         Parsed{"DOORWood", "Creak Open", "JD", "MYLIB", {}, {}, "take 2"}},
        {"DOORWood Front Acme Creak JD MYLIB", "JD", "MYLIB",
         Parsed{"DOORWood", "Front Acme Creak", "JD", "MYLIB", {}, {}, {}}},
        {"DOORWood Creak Open", "JD", "MYLIB", Parsed{"DOORWood", "Creak Open", "JD", "MYLIB", {}, {}, {}}},
        {"DOORWood JD Creak", "JD", {}, Parsed{"DOORWood", "JD Creak", "JD", "", {}, {}, {}}},
        {"doorwood Creak JD MYLIB", {}, {}, Parsed{"DOORWood", "Creak JD MYLIB", "", "", {}, {}, {}}},
        {"DOORWood Creak JD MYLIB extra", "JD", "CREAK", Parsed{"DOORWood", "Creak", "JD", "CREAK", {}, {}, {}}},
        {"DOORWood  Creak   jd mylib ", " JD\n", "\tMYLIB", Parsed{"DOORWood", "Creak", "JD", "MYLIB", {}, {}, {}}},
        {"DOORWood", "JD", "MYLIB", Parsed{"DOORWood", "", "JD", "MYLIB", {}, {}, {}}},
        {"", "JD", "MYLIB", std::nullopt},
        {"Hello World", {}, {}, std::nullopt},
        {"   ", {}, {}, std::nullopt},
    };
    for (const Case& c : cases)
        expectParsed(ucs->parseBEXTDescription(c.description, c.originator, c.reference), c.expected,
                     c.description.toStdString());
}

TEST(UcsFilename, GeneratesSafeFileNameStems) {
    struct Case {
        const char* label;
        Opt catID, fxName, creatorID, sourceID, userCategory, vendorCategory, userData;
        Opt expected;
    };
    // Slashes and colons become hyphens, control and format characters vanish, and dots and spaces
    // are trimmed from the ends. In the full case, "Creak/Open" turns into "Creak-Open", the
    // vendor goes in front with a hyphen and the user data comes last. Since cleaning comes before
    // the check for missing parts, a creator of "." counts as missing.
    const Case cases[] = {
        {"full", "DOORWood", "Creak/Open", "JD", "MYLIB", {}, "Acme", "take 2", "DOORWood_Acme-Creak-Open_JD_MYLIB_take 2"},
        {"user category", "DOORWood", "Creak", "JD", "MYLIB", "Front", {}, {}, "DOORWood-Front_Creak_JD_MYLIB"},
        {"dots and spaces", "DOORWood", " . Creak . ", "JD", "MYLIB", {}, {}, {}, "DOORWood_Creak_JD_MYLIB"},
        {"tab inside", "DOORWood", "Cr\teak", "JD", "MYLIB", {}, {}, {}, "DOORWood_Creak_JD_MYLIB"},
        {"colon", "DOORWood", "a:b", "JD", "MYLIB", {}, {}, {}, "DOORWood_a-b_JD_MYLIB"},
        {"NUL and format chars", QString::fromUtf8("DOOR\0Wood", 9), QString::fromUtf8("Cr\u200Beak"), "JD", "MYLIB", {}, {}, {}, "DOORWood_Creak_JD_MYLIB"},
        {"no creator", "DOORWood", "Creak", {}, "MYLIB", {}, {}, {}, std::nullopt},
        {"creator a dot", "DOORWood", "Creak", ".", "MYLIB", {}, {}, {}, std::nullopt},
        {"no CatID", {}, "Creak", "JD", "MYLIB", {}, {}, {}, std::nullopt},
        {"separators only", "//", "::", "..", "  ", {}, {}, {}, std::nullopt}, // creator ".." trims to nothing
        {"slashes become hyphens", "//", "::", "JD", "MYLIB", {}, {}, {}, "--_--_JD_MYLIB"},
    };
    for (const Case& c : cases) {
        const Opt stem = UCSManager::generateUCSFilename(c.catID, c.fxName, c.creatorID, c.sourceID, c.userCategory,
                                                         c.vendorCategory, c.userData);
        EXPECT_EQ(stem, c.expected) << c.label;
    }
}

TEST(UcsFilename, CutsLongStemsAt200BytesOnACharacterBoundary) {
    struct Case {
        const char* label;
        QString fxName;
        int expectedBytes;
    };
    // "DOORWood_" is 9 bytes and "_JD_MYLIB" 9 more; the FX name fills the rest.
    const QString threeByte = QString::fromUtf8("\xe6\x9c\xa8"); // 木
    // In the ASCII case the full stem would be 9 + 192 + 9 = 210 bytes. The cut takes the end, so
    // the CatID and 191 x's remain and the creator and source are gone. In the last case 9 + 188 =
    // 197 bytes come before the character, which fills bytes 198 to 200.
    const Case cases[] = {
        {"ASCII", QString(192, u'x'), 200},
        // Bytes 199-201 are one three-byte character: it goes, leaving 198 bytes.
        {"character across the cut", QString(189, u'x') + threeByte + QString(20, u'y'), 198},
        // A character ending exactly on byte 200 is dropped as well.
        {"character ending at the cut", QString(188, u'x') + threeByte + QString(20, u'y'), 197},
    };
    for (const Case& c : cases) {
        const Opt stem = UCSManager::generateUCSFilename("DOORWood", c.fxName, "JD", "MYLIB", {}, {}, {});
        ASSERT_TRUE(stem) << c.label;
        // The limit is in UTF-8 bytes. QString's own size would count the three-byte character as
        // one.
        EXPECT_EQ(stem->toUtf8().size(), c.expectedBytes) << c.label;
        // A character cut in half would decode to U+FFFD.
        EXPECT_FALSE(stem->contains(QChar::ReplacementCharacter)) << c.label;
        EXPECT_TRUE(stem->startsWith("DOORWood_")) << c.label;
    }
}

TEST(UcsFilename, FillFieldTrimsAndNeverClears) {
    struct Case {
        const char* label;
        Opt current, value;
        bool force;
        bool changed;
        Opt after;
    };
    // A current value of blanks counts as empty and is filled without force. The return value says
    // whether the field changed, so forcing in an equal value gives false. A blank or absent new
    // value leaves the field alone even when forced.
    const Case cases[] = {
        {"fills absent", {}, " JD ", false, true, "JD"},
        {"fills blank", "   ", "JD", false, true, "JD"},
        {"keeps set", "AB", "JD", false, false, "AB"},
        {"force replaces", "AB", "JD", true, true, "JD"},
        {"same value", "JD", "JD", true, false, "JD"},
        {"blank value never clears", "AB", "  ", true, false, "AB"},
        {"absent value", "AB", {}, true, false, "AB"},
    };
    for (const Case& c : cases) {
        AudioAsset asset;
        asset.ucsCreatorID = c.current;
        // The member pointer chooses the field, so one function can serve the UCS text fields of
        // an asset.
        EXPECT_EQ(UCSManager::fillField(&AudioAsset::ucsCreatorID, c.value, c.force, asset), c.changed) << c.label;
        EXPECT_EQ(asset.ucsCreatorID, c.after) << c.label;
    }
}

TEST(UcsFilename, ApplyParsedFillsOnlyBlankFields) {
    CatalogueFolder folder;
    auto ucs = folder.manager();
    const auto parsed = ucs->parseFilename("DOORWood-Front_Acme-Creak_JD_MYLIB_take_2.wav");
    ASSERT_TRUE(parsed);
    AudioAsset asset;
    asset.ucsFxName = "Kept";
    // Two spaces count as blank, so the parsed source ID replaces them, while "Kept" above stays.
    asset.ucsSourceID = "  ";
    EXPECT_TRUE(UCSManager::applyParsed(*parsed, asset));
    EXPECT_EQ(asset.ucsCatID, "DOORWood");
    EXPECT_EQ(asset.ucsFxName, "Kept");
    EXPECT_EQ(asset.ucsSourceID, "MYLIB");
    EXPECT_EQ(asset.ucsUserCategory, "Front");
    EXPECT_EQ(asset.ucsVendorCategory, "Acme");
    EXPECT_EQ(asset.ucsUserData, "take_2");
    // The first call has filled each field the name could supply, so a second one changes nothing
    // and returns false.
    EXPECT_FALSE(UCSManager::applyParsed(*parsed, asset));
}
