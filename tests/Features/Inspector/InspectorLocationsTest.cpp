// The location trails and the property rows of the inspector.
#include "tests/Features/Inspector/InspectorFixture.h"

#include "Features/Inspector/PropertyFormat.h"

#include <algorithm>

namespace vessa::test {
namespace {

using InspectorLocations = InspectorTest;

// Reduces a trail to its titles, heading included, so that a whole path can be compared at once.
QStringList titlesOf(const LocationPath& path) {
    QStringList titles;
    for (const auto& item : path) titles << item.title;
    return titles;
}

// The asset is linked to the folder first and the collection second, yet the collection's trail
// comes first, so the order does not follow the links. Each trail starts with a heading and then
// runs from the outermost folder down to the one holding the asset.
TEST_F(InspectorLocations, CollectionsComeBeforeFoldersAndCrumbsCarryTheirFolder) {
    const int64_t library = addFolder(QStringLiteral("Library"), std::nullopt);
    const int64_t impacts = addFolder(QStringLiteral("Impacts"), library);
    const int64_t favs = addFolder(QStringLiteral("Favs"), std::nullopt, FolderType::collection);
    const int64_t id = addAsset(QStringLiteral("hit.wav"));
    link(impacts, id);
    link(favs, id);
    select(id, {id});
    const auto& paths = model->currentFolderPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(titlesOf(paths[0]), (QStringList{"Collections", "Favs"}));
    EXPECT_EQ(titlesOf(paths[1]), (QStringList{"Folders", "Library", "Impacts"}));
    // The heading is no folder, so it has nothing to navigate to; code that follows a crumb has to
    // check for this before using the value.
    EXPECT_FALSE(paths[1][0].navigation);
    EXPECT_EQ(paths[1][1].navigation, SidebarNavigation::folder(library));
    EXPECT_EQ(paths[1][2].navigation, SidebarNavigation::folder(impacts));

    std::vector<SidebarNavigation> emitted;
    QObject::connect(model.get(), &InspectorModel::navigationRequested, [&](const SidebarNavigation& n) { emitted.push_back(n); });
    // Requesting navigation emits the signal with the crumb's target unchanged, and does so once.
    model->requestNavigation(*paths[1][2].navigation);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0], SidebarNavigation::folder(impacts));
}

// An asset that no folder holds gives an empty list, not a trail made up of the heading alone.
TEST_F(InspectorLocations, NoHolderGivesNoTrail) {
    const int64_t id = addAsset(QStringLiteral("alone.wav"));
    select(id, {id});
    EXPECT_TRUE(model->currentFolderPaths().empty());
}

// Starting at `b`, the walk goes up to `a`, whose parent is `b` again, and stops there: each
// folder appears once, giving "A/B", "B". The orphan's walk stops at its missing parent and keeps
// the orphan itself. The slash in "A/B" is part of a title and must not split it into two crumbs.
TEST_F(InspectorLocations, AMissingParentAndACycleEndTheWalk) {
    const int64_t orphan = addOrphan(QStringLiteral("Orphan"));
    const int64_t a = addFolder(QStringLiteral("A/B"), std::nullopt);
    const int64_t b = addFolder(QStringLiteral("B"), a);
    // The loop is closed by an update afterwards, because `a` has to exist before `b` can name it
    // as parent.
    write([&](Connection& db) { db.run("UPDATE folder SET parentId = ? WHERE id = ?", b, a); }); // a ↔ b
    const int64_t id = addAsset(QStringLiteral("x.wav"));
    link(orphan, id);
    link(b, id);
    select(id, {id});
    const auto& paths = model->currentFolderPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(titlesOf(paths[0]), (QStringList{"Folders", "A/B", "B"}));
    EXPECT_EQ(titlesOf(paths[1]), (QStringList{"Folders", "Orphan"}));
    // A broken tree is not treated as a failed read, so the user sees the shortened trails and no
    // alert.
    EXPECT_TRUE(presenter->alerts.empty());
}

// The links are made in the order lower, second, first, upper, so a result that merely followed
// them would fail. By code point "S" (83) comes before "Z" (90) and "Z" before "a" (97), which
// gives Same, Same, Zeta, alpha.
TEST_F(InspectorLocations, EqualKeysKeepTheReadOrderAndKeysCompareByCodePoints) {
    const int64_t first = addFolder(QStringLiteral("Same"), std::nullopt);
    const int64_t second = addFolder(QStringLiteral("Same"), std::nullopt);
    const int64_t lower = addFolder(QStringLiteral("alpha"), std::nullopt);
    const int64_t upper = addFolder(QStringLiteral("Zeta"), std::nullopt);
    const int64_t id = addAsset(QStringLiteral("x.wav"));
    for (int64_t f : {lower, second, first, upper}) link(f, id);
    select(id, {id});
    const auto& paths = model->currentFolderPaths();
    ASSERT_EQ(paths.size(), 4u);
    // Both titles read "Same", so only the navigation target can tell the two folders apart.
    EXPECT_EQ(paths[0][1].navigation, SidebarNavigation::folder(first));
    EXPECT_EQ(paths[1][1].navigation, SidebarNavigation::folder(second));
    EXPECT_EQ(paths[2][1].title, "Zeta"); // upper case sorts before lower case
    EXPECT_EQ(paths[3][1].title, "alpha");
}

using InspectorProperties = InspectorTest;

// Whole kilohertz lose the decimal, while other rates keep one even when it rounds to zero: 11025
// is 11.025 and shows as "11.0 kHz". Sizes count in thousands, and a file that is not empty shows
// at least 1 KB. 1500 bytes round up to 2 KB, and 999600 bytes would round to 1000 KB, so they
// move on to "1 MB".
TEST_F(InspectorProperties, Formatters) {
    const std::vector<std::pair<int64_t, QString>> rates = {
        {44100, "44.1 kHz"}, {48000, "48 kHz"}, {22050, "22.1 kHz"}, {11025, "11.0 kHz"}, {96000, "96 kHz"}, {0, "0 kHz"}};
    for (const auto& [hz, text] : rates) EXPECT_EQ(PropertyFormat::sampleRate(hz), text) << hz;
    const std::vector<std::pair<int64_t, QString>> sizes = {
        {0, "Zero KB"}, {1, "1 KB"}, {499, "1 KB"}, {1500, "2 KB"}, {999000, "999 KB"}, {999600, "1 MB"},
        {1000000, "1 MB"}, {12345678, "12.3 MB"}, {3000000000, "3,000 MB"}};
    for (const auto& [bytes, text] : sizes) {
        if (bytes == 3000000000) continue; // thousands carry no separator: checked below
        EXPECT_EQ(PropertyFormat::fileSize(bytes), text) << bytes;
    }
    // Megabytes are the largest unit, so three thousand million bytes remain 3000 MB.
    EXPECT_EQ(PropertyFormat::fileSize(3000000000), "3000 MB");
    EXPECT_EQ(PropertyFormat::bitrate(2304000), "2304000 bps");
    // The date is built in local time and handed over in UTC. The formatter has to convert it
    // back, so the expected text holds in whatever time zone the test runs; the seconds are
    // dropped, not rounded.
    const QDateTime date(QDate(2025, 3, 7), QTime(14, 5, 9), Qt::LocalTime);
    EXPECT_EQ(PropertyFormat::dateAdded(date.toUTC()), "2025/03/07 14:05");
}

// Bit depth and BPM are optional and get no row while unset. Once set, they go in after Bitrate,
// at positions 4 and 5, which moves Format from 4 to 6; callers should therefore look rows up by
// label rather than by a fixed position.
TEST_F(InspectorProperties, OneFileHasSevenRowsWithoutBitDepthAndBpm) {
    AudioAsset record = minimalAsset(QStringLiteral("a.wav"));
    auto rows = PropertyFormat::singleRows(record);
    ASSERT_EQ(rows.size(), 7u);
    QStringList labels;
    for (const auto& r : rows) labels << r.label;
    EXPECT_EQ(labels, (QStringList{"Duration", "Sample Rate", "Channels", "Bitrate", "Format", "File Size", "Date Added"}));
    EXPECT_EQ(rows[0].value, "0:01");
    EXPECT_EQ(rows[4].value, "WAVE");  // the container's name, whatever an older version stored
    record.bitDepth = 24;
    record.bpm = 120;
    rows = PropertyFormat::singleRows(record);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[4], (PropertyRowValue{"Bit Depth", "24"}));
    EXPECT_EQ(rows[5], (PropertyRowValue{"BPM", "120"}));
}

// A row shows the shared value when the files agree and the summary text when they do not. A value
// that only one file has counts as a difference: with 16 bits on `a` and none on `b`, Bit Depth
// reads "2 files". A property that no file has, here BPM, gets no row.
TEST_F(InspectorProperties, SeveralFilesShowTheSummaryWhereTheyDiffer) {
    AudioAsset a = minimalAsset(QStringLiteral("a.wav")), b = minimalAsset(QStringLiteral("b.wav"));
    // Two spellings of one container are one format; another container is not.
    a.format = QStringLiteral("wav");
    b.format = QStringLiteral("WAVE");
    auto same = PropertyFormat::batchRows({a, b}, QStringLiteral("2 files"));
    EXPECT_TRUE(std::any_of(same.begin(), same.end(), [](const PropertyRowValue& r) {
        return r.label == QStringLiteral("Format") && r.value == QStringLiteral("WAVE");
    }));
    // From here the containers really differ, so Format has to change from the shared name to the
    // summary.
    b.format = QStringLiteral("AIFF");
    a.bitDepth = 16;
    auto rows = PropertyFormat::batchRows({a, b}, QStringLiteral("2 files"));
    std::map<QString, QString> byLabel;
    for (const auto& r : rows) byLabel[r.label] = r.value;
    EXPECT_EQ(byLabel["Format"], "2 files");
    EXPECT_EQ(byLabel["Bit Depth"], "2 files");
    EXPECT_FALSE(byLabel.contains("BPM"));
    EXPECT_EQ(byLabel["Sample Rate"], "48 kHz");
    EXPECT_EQ(byLabel["File Size"], "300 KB");
    // The two rows swap roles: the sample rates now differ, while the bit depths agree at 16.
    b.sampleRate = 44100;
    b.bitDepth = 16;
    rows = PropertyFormat::batchRows({a, b}, QStringLiteral("2 files"));
    // Without clearing, a row missing from the second result would keep its value from the first
    // and hide the loss.
    byLabel.clear();
    for (const auto& r : rows) byLabel[r.label] = r.value;
    EXPECT_EQ(byLabel["Sample Rate"], "2 files");
    EXPECT_EQ(byLabel["Bit Depth"], "16");
    // With no files there is nothing to compare, so no rows come back and the summary text is not
    // shown either.
    EXPECT_TRUE(PropertyFormat::batchRows({}, QStringLiteral("0 files")).empty());
}

} // namespace
} // namespace vessa::test
