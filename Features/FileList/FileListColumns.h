// The result table's column catalogue: identifiers, titles, widths and default visibility, the
// two-way map between columns and the criteria's sort options, and the text of every plain cell.
// Widget-free, so the texts are tested as one table and the local API could reuse them.
#pragma once

#include "Services/Metadata/UCSCategory.h"
#include "Services/Search/SearchCriteria.h"
#include "Services/Search/SearchResultFile.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <span>

namespace vessa {

// Logical column order = catalogue order = the model's column index.
enum class FileListColumn : int {
    fileName, filePath, score, category, duration, format, resolution, channels, artist, album, genre, dateAdded,
};

inline constexpr int kFileListColumnCount = 12;

struct FileListColumnInfo {
    FileListColumn column;
    const char* identifier; // keys the stored layout
    const char* title;
    int minimumWidth;
    int idealWidth;
    bool fixedWidth;  // Score: exactly idealWidth
    bool shownByDefault;
};

inline constexpr std::array<FileListColumnInfo, kFileListColumnCount> kFileListColumns = {{
    {FileListColumn::fileName, "col_filename", "File Name", 250, 300, false, true},
    {FileListColumn::filePath, "col_filepath", "File Path", 180, 260, false, false},
    {FileListColumn::score, "col_score", "Score", 60, 60, true, true},
    {FileListColumn::category, "col_category", "Category", 150, 200, false, true},
    {FileListColumn::duration, "col_duration", "Duration", 50, 60, false, true},
    {FileListColumn::format, "col_format", "Format", 40, 50, false, true},
    {FileListColumn::resolution, "col_resolution", "Resolution", 60, 80, false, true},
    {FileListColumn::channels, "col_channels", "Channels", 40, 40, false, true},
    {FileListColumn::artist, "col_artist", "Artist", 60, 100, false, true},
    {FileListColumn::album, "col_album", "Album", 100, 150, false, true},
    {FileListColumn::genre, "col_genre", "Genre", 60, 150, false, true},
    {FileListColumn::dateAdded, "col_dateAdded", "Date Added", 70, 80, false, true},
}};

const FileListColumnInfo& columnInfo(FileListColumn column);
std::optional<FileListColumn> columnFromIdentifier(QStringView identifier);

// The column that carries the mark of a sort option (fileSize has none of its own: Date Added).
FileListColumn columnForSortOption(SortOption option);
// The option a header click asks for; none for File Path, which keeps the current option.
std::optional<SortOption> sortOptionForColumn(FileListColumn column);

// Where the sort mark goes: the option's column, unless that column is absent (Score without
// scored results) or hidden by the user.
std::optional<FileListColumn> sortMarkColumn(const SearchCriteria& criteria, bool scoreColumnPresent,
                                             std::span<const FileListColumn> hiddenColumns);

struct SortRequest {
    SortOption option;
    bool ascending;
};
// A click on a header: the marked column reverses the direction, any other asks for ascending
// on its own option (File Path: ascending on the current option).
SortRequest sortRequestForHeaderClick(const SearchCriteria& criteria, FileListColumn clicked,
                                      std::optional<FileListColumn> markedColumn);

// "[TableSortOrder] sortOption=name isAscending=true results=3".
QString sortOrderDebugLine(SortOption option, bool ascending, std::size_t resultCount);

using UCSLookup = std::function<std::optional<UCSCategory>(const QString& catID)>;
// UCSManager::shared().getCategoryInfo.
UCSLookup sharedUCSLookup();

// The category cell: "Category / SubCategory[ / UserCategory]", the CatID alone when the
// catalogue lacks it, empty without a CatID.
QString ucsBreadcrumb(const SearchResultFile& row, const UCSLookup& lookup);
// "48", "44.1", and " / 24" as a separate part so the cell can set it in a monospaced font.
QString sampleRateText(int64_t sampleRate);
QString bitDepthText(const std::optional<int64_t>& bitDepth);
QString scoreText(float score);
// yy/MM/dd in the local time zone.
QString dateAddedText(const QDateTime& date);

// The text of a plain cell (File Name gives the display name; Resolution both parts joined).
QString cellText(const SearchResultFile& row, FileListColumn column, const UCSLookup& lookup);

} // namespace vessa
