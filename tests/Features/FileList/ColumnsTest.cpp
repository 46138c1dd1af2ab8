// Column catalogue, sort maps, cell texts and the stored layout.
#include "Features/FileList/ColumnLayout.h"
#include "Features/FileList/FileListColumns.h"
#include "Features/FileList/ResolutionCell.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <QTimeZone>

#include <ctime>

using namespace vessa;

namespace {
// The common starting row for the cell cases. It has no bit depth, folder, CatID, score, artist or
// album set here, so a case names just the field it is about.
SearchResultFile baseRow() {
    SearchResultFile row;
    row.id = 1;
    row.fileName = QStringLiteral("kick.wav");
    row.format = QStringLiteral("wav");
    row.sampleRate = 48000;
    row.channels = 2;
    // The fraction is there to show truncation: 61.9 seconds must read "1:01", not the rounded
    // "1:02".
    row.duration = 61.9;
    // 20:00 UTC on 4 March is 5 March in Tokyo: the cell must use the local zone.
    row.dateAdded = QDateTime(QDate(2024, 3, 4), QTime(20, 0), QTimeZone::utc());
    return row;
}

std::optional<UCSCategory> fakeCatalogue(const QString& catID) {
    // Case is ignored on the way in, but the entry carries the catalogue's own spelling. That lets
    // the "doorwood" case reach "DOORS / WOOD" like the properly spelled one.
    if (catID.compare(QStringLiteral("DOORWood"), Qt::CaseInsensitive) != 0) return std::nullopt;
    UCSCategory entry;
    entry.catID = QStringLiteral("DOORWood");
    entry.category = QStringLiteral("DOORS");
    entry.subCategory = QStringLiteral("WOOD");
    return entry;
}
} // namespace

TEST(FileListColumns, CellTexts) {
    // The zone has to be set before the date is formatted, and tzset makes the C library read the
    // variable again. With Tokyo at UTC+9, 20:00 on 4 March becomes 05:00 on 5 March, hence
    // "24/03/05". The setting stays in force for the rest of the process.
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    struct Case {
        const char* what;
        // Left empty by cases that use the base row unchanged; calling an empty std::function
        // would throw, so the loop tests it first.
        std::function<void(SearchResultFile&)> change;
        FileListColumn column;
        QString expected;
    };
    // The less obvious pairs: the name column drops the extension while the path column keeps it,
    // an unknown CatID is shown raw while a missing one gives an empty text, a user category of
    // blanks adds no third part, and a score of 0 still prints "0.0" because it is a value and not
    // an absence.
    const std::vector<Case> cases = {
        {"48 kHz without depth", {}, FileListColumn::resolution, QStringLiteral("48")},
        {"44.1 / 24", [](auto& r) { r.sampleRate = 44100, r.bitDepth = 24; }, FileListColumn::resolution,
         QStringLiteral("44.1 / 24")},
        {"96 / 32", [](auto& r) { r.sampleRate = 96000, r.bitDepth = 32; }, FileListColumn::resolution,
         QStringLiteral("96 / 32")},
        {"path with folder", [](auto& r) { r.folderPath = QStringLiteral("Drums/Kicks"); }, FileListColumn::filePath,
         QStringLiteral("Drums/Kicks/kick.wav")},
        {"path, empty folder", [](auto& r) { r.folderPath = QString(); }, FileListColumn::filePath,
         QStringLiteral("kick.wav")},
        {"breadcrumb", [](auto& r) { r.ucsCatID = QStringLiteral("DOORWood"); }, FileListColumn::category,
         QStringLiteral("DOORS / WOOD")},
        {"breadcrumb, user category",
         [](auto& r) { r.ucsCatID = QStringLiteral("doorwood"), r.ucsUserCategory = QStringLiteral("Hits"); },
         FileListColumn::category, QStringLiteral("DOORS / WOOD / Hits")},
        {"breadcrumb, blank user category",
         [](auto& r) { r.ucsCatID = QStringLiteral("DOORWood"), r.ucsUserCategory = QStringLiteral("   "); },
         FileListColumn::category, QStringLiteral("DOORS / WOOD")},
        {"unknown CatID", [](auto& r) { r.ucsCatID = QStringLiteral("ZZZNope"); }, FileListColumn::category,
         QStringLiteral("ZZZNope")},
        {"no CatID", {}, FileListColumn::category, QString()},
        {"score 0", [](auto& r) { r.bestScore = 0; }, FileListColumn::score, QStringLiteral("0.0")},
        {"score 72.46", [](auto& r) { r.bestScore = 72.46f; }, FileListColumn::score, QStringLiteral("72.5")},
        {"date", {}, FileListColumn::dateAdded, QStringLiteral("24/03/05")},
        {"format", {}, FileListColumn::format, QStringLiteral("WAVE")},  // "wav" as an older version stored it
        {"duration", {}, FileListColumn::duration, QStringLiteral("1:01")},
        {"channels", {}, FileListColumn::channels, QStringLiteral("2")},
        {"no artist", {}, FileListColumn::artist, QString()},
        {"album", [](auto& r) { r.albumTitle = QStringLiteral("Field"); }, FileListColumn::album, QStringLiteral("Field")},
        {"name", {}, FileListColumn::fileName, QStringLiteral("kick")},
    };
    const UCSLookup lookup = fakeCatalogue;
    for (const Case& c : cases) {
        // A fresh row for each case, so that one case's change cannot leak into the next.
        SearchResultFile row = baseRow();
        if (c.change) c.change(row);
        EXPECT_EQ(cellText(row, c.column, lookup), c.expected) << c.what;
    }
}

TEST(FileListColumns, ResolutionSetsTheBitDepthApartInTheMonospacedFont) {
    SearchResultFile row;
    row.sampleRate = 44100;
    row.bitDepth = 24;
    // The cell is split into runs because its two parts use different fonts. The separator " / "
    // belongs to the second run, so it disappears together with the depth.
    const auto runs = ResolutionCell::runs(row);
    // Fatal on a wrong count, since both runs are indexed below.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, QStringLiteral("44.1"));
    EXPECT_EQ(runs[1].text, QStringLiteral(" / 24"));
    // QFontInfo describes the font that was really matched, not the one asked for, so these two
    // checks depend on the fonts installed where the test runs.
    EXPECT_FALSE(QFontInfo(runs[0].font).fixedPitch()) << "the rate keeps the column's font";
    EXPECT_TRUE(QFontInfo(runs[1].font).fixedPitch()) << "the depth's digits line up down the column";
    // Both runs share one pixel size, so the change of font does not make the depth look larger or
    // smaller than the rate.
    EXPECT_EQ(runs[0].font.pixelSize(), 11);
    EXPECT_EQ(runs[1].font.pixelSize(), 11);
    row.bitDepth.reset();
    EXPECT_EQ(ResolutionCell::runs(row).size(), 1u) << "no depth, no second part";
}

TEST(FileListColumns, SortOptionsMapToTheirColumnsAndBack) {
    // Two options lead to the same column: fileSize and dateAdded both map to dateAdded. The
    // mapping therefore cannot be inverted for fileSize, and the way back has to settle on one of
    // them.
    const std::vector<std::pair<SortOption, FileListColumn>> map = {
        {SortOption::bestMatch, FileListColumn::score},     {SortOption::dateAdded, FileListColumn::dateAdded},
        {SortOption::name, FileListColumn::fileName},       {SortOption::duration, FileListColumn::duration},
        {SortOption::fileSize, FileListColumn::dateAdded},  {SortOption::sampleRate, FileListColumn::resolution},
        {SortOption::channels, FileListColumn::channels},   {SortOption::ucsCategory, FileListColumn::category},
        {SortOption::format, FileListColumn::format},       {SortOption::artist, FileListColumn::artist},
        {SortOption::albumTitle, FileListColumn::album},    {SortOption::genre, FileListColumn::genre},
    };
    for (const auto& [option, column] : map) {
        EXPECT_EQ(columnForSortOption(option), column) << int(option);
        // fileSize is never asked for by a click: its column asks for dateAdded.
        if (option != SortOption::fileSize) { EXPECT_EQ(sortOptionForColumn(column), option) << int(option); }
    }
    // The path column has no sort option behind it, which is why a click on it needs the special
    // outcome tested further down.
    EXPECT_EQ(sortOptionForColumn(FileListColumn::filePath), std::nullopt);
}

TEST(FileListColumns, SortMarkFollowsTheCriteriaOnly) {
    SearchCriteria criteria;
    criteria.sortOption = SortOption::bestMatch;
    // The second argument says whether the Score column is present, the third lists hidden
    // columns. A bestMatch sort is marked when Score is present and not hidden; otherwise there is
    // no mark at all rather than one on another column.
    EXPECT_EQ(sortMarkColumn(criteria, true, {}), FileListColumn::score);
    EXPECT_EQ(sortMarkColumn(criteria, false, {}), std::nullopt) << "Score absent";
    const FileListColumn hiddenScore[] = {FileListColumn::score};
    EXPECT_EQ(sortMarkColumn(criteria, true, hiddenScore), std::nullopt) << "Score hidden";
    // Sorting by size has no column of its own, so the mark lands on dateAdded. It does not depend
    // on Score being present, but hiding the date column removes it.
    criteria.sortOption = SortOption::fileSize;
    EXPECT_EQ(sortMarkColumn(criteria, false, {}), FileListColumn::dateAdded);
    const FileListColumn hiddenDate[] = {FileListColumn::dateAdded};
    EXPECT_EQ(sortMarkColumn(criteria, false, hiddenDate), std::nullopt);
}

TEST(FileListColumns, HeaderClickReversesTheMarkedColumnAndAscendsOthers) {
    SearchCriteria criteria;
    criteria.sortOption = SortOption::bestMatch;
    // Starting from descending, both a reversal and a fresh ascending sort give true, so this
    // table mainly checks which option is chosen. The check after the loop, starting from
    // ascending, is what proves the reversal.
    criteria.isAscending = false;
    struct Case {
        FileListColumn clicked;
        // The column that carries the mark before the click; empty when no column is marked, as
        // when Score is absent or hidden.
        std::optional<FileListColumn> mark;
        SortOption option;
        bool ascending;
    };
    // A click on filePath, which cannot be sorted by, keeps the current bestMatch option. A click
    // on Score without a mark counts as a click on an unmarked column and asks for ascending.
    for (const Case& c : std::vector<Case>{
             {FileListColumn::score, FileListColumn::score, SortOption::bestMatch, true},
             {FileListColumn::fileName, FileListColumn::score, SortOption::name, true},
             {FileListColumn::filePath, FileListColumn::score, SortOption::bestMatch, true},
             {FileListColumn::score, std::nullopt, SortOption::bestMatch, true},
         }) {
        const SortRequest r = sortRequestForHeaderClick(criteria, c.clicked, c.mark);
        EXPECT_EQ(r.option, c.option) << int(c.clicked);
        EXPECT_EQ(r.ascending, c.ascending) << int(c.clicked);
    }
    criteria.isAscending = true;
    // Clicking the marked column while it ascends must ask for descending; a rule that answered
    // "ascending" to any click would pass the table above and fail here.
    EXPECT_FALSE(sortRequestForHeaderClick(criteria, FileListColumn::score, FileListColumn::score).ascending);
    EXPECT_EQ(sortOrderDebugLine(SortOption::ucsCategory, false, 7),
              QStringLiteral("[TableSortOrder] sortOption=ucsCategory isAscending=false results=7"));
}

TEST(FileListColumns, DefaultLayoutAndRoundTrip) {
    const ColumnLayout defaults = ColumnLayout::defaults();
    // Fatal, because the swap below indexes the order directly.
    ASSERT_EQ(defaults.order.size(), 12u);
    EXPECT_EQ(defaults.order.front(), FileListColumn::fileName);
    // Compares two booleans per column, so it checks both that the path starts hidden and that the
    // other columns start visible.
    for (const auto& info : kFileListColumns) EXPECT_EQ(defaults.isHidden(info.column), info.column == FileListColumn::filePath);

    ColumnLayout edited = defaults;
    // Order, visibility and width are each changed once, so a part that encode or decode forgot
    // would make the comparison fail. The hidden and width tables are indexed by the column's enum
    // value, not by its position in the order.
    std::swap(edited.order[0], edited.order[3]);
    edited.hidden[std::size_t(FileListColumn::genre)] = true;
    edited.widths[std::size_t(FileListColumn::fileName)] = 420;
    EXPECT_EQ(ColumnLayout::decode(edited.encode()), edited);
}

TEST(FileListColumns, StoredLayoutIsUntrusted) {
    const ColumnLayout defaults = ColumnLayout::defaults();
    // Spaces are legal between JSON brackets, so this is a well-formed layout with an empty order
    // that merely happens to be over 70,000 bytes long.
    const QByteArray huge = "{\"v\":1,\"order\":[" + QByteArray(70000, ' ') + "]}";
    // Inputs that must end in the defaults: nothing at all, non-JSON, cut-off JSON, a top-level
    // array, another version number, and members of the wrong type. The last one passes its length
    // explicitly because it contains a zero byte, at which a plain C string would end.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("garbage"), QByteArray("{\"v\":1,\"order\":[\"col_fi"),
                                    QByteArray("[1,2,3]"), QByteArray("{\"v\":2,\"order\":[]}"),
                                    QByteArray("{\"v\":1,\"order\":\"col_filename\"}"),
                                    QByteArray("{\"v\":1,\"order\":[],\"widths\":[1]}"), huge,
                                    QByteArray("\xff\xfe\x00\x01", 4)})
        EXPECT_EQ(ColumnLayout::decode(bytes), defaults) << bytes.left(60).toStdString();

    // Readable but odd: repaired, not thrown away.
    const ColumnLayout repaired = ColumnLayout::decode(
        R"({"v":1,"order":["col_genre","bogus",7,"col_genre","col_filename"],"hidden":["col_filename","nope"],
            "widths":{"col_genre":5,"col_score":300,"col_filename":-3,"col_album":"wide","col_artist":1e30}})");
    // Of the five stored entries, "bogus", the number 7 and the second "col_genre" are dropped,
    // which leaves genre and then the file name. The ten columns not mentioned are added behind
    // them, so the order again holds 12.
    EXPECT_EQ(repaired.order[0], FileListColumn::genre);
    EXPECT_EQ(repaired.order[1], FileListColumn::fileName);
    EXPECT_EQ(repaired.order.size(), 12u);
    // The stored hidden list is honoured for known ids even when another entry in it, here "nope",
    // is unknown.
    EXPECT_TRUE(repaired.isHidden(FileListColumn::fileName));
    EXPECT_FALSE(repaired.isHidden(FileListColumn::genre));
    EXPECT_TRUE(repaired.isHidden(FileListColumn::filePath)) << "missing ids keep their default visibility";
    // None of the five stored widths survives as written: 5 becomes 60 for genre, 300 becomes 60
    // for Score, -3 becomes 300 for the name, the text "wide" becomes 150 for the album and 1e30
    // becomes 100 for the artist. One bad width does not spoil the others or the order.
    EXPECT_EQ(repaired.width(FileListColumn::genre), 60);
    EXPECT_EQ(repaired.width(FileListColumn::score), 60);
    EXPECT_EQ(repaired.width(FileListColumn::fileName), 300);
    EXPECT_EQ(repaired.width(FileListColumn::album), 150);
    EXPECT_EQ(repaired.width(FileListColumn::artist), 100);
}
