/*
 * Answers the questions the table asks about its columns: which one an identifier or sort option
 * means, what a header click should sort by, and what text a cell shows. Lookups go through the
 * catalogue array, while sorting uses two switches, one for each direction. The functions hold no
 * state; the category text takes its lookup as an argument, so callers can replace the shared UCS
 * catalogue.
 */
#include "Features/FileList/FileListColumns.h"

#include "DataModels/AudioFormatName.h"
#include "Services/Helper/FormatDuration.h"
#include "Services/Metadata/UCSManager.h"

#include <algorithm>
#include <cmath>

namespace vessa {

// Indexes the catalogue by the enum's value without a search or range check, so the array's rows
// must stay in the order of the enumerators.
const FileListColumnInfo& columnInfo(FileListColumn column) { return kFileListColumns[std::size_t(column)]; }

std::optional<FileListColumn> columnFromIdentifier(QStringView identifier) {
    for (const auto& info : kFileListColumns)
        if (identifier == QLatin1StringView(info.identifier)) return info.column;
    return std::nullopt;
}

// Not an exact inverse of sortOptionForColumn: fileSize leads to Date Added, whose own option is
// dateAdded. File Path is never returned, so it never carries the mark.
FileListColumn columnForSortOption(SortOption option) {
    switch (option) {
    case SortOption::bestMatch: return FileListColumn::score;
    case SortOption::dateAdded: return FileListColumn::dateAdded;
    case SortOption::name: return FileListColumn::fileName;
    case SortOption::duration: return FileListColumn::duration;
    case SortOption::fileSize: return FileListColumn::dateAdded;
    case SortOption::sampleRate: return FileListColumn::resolution;
    case SortOption::channels: return FileListColumn::channels;
    case SortOption::ucsCategory: return FileListColumn::category;
    case SortOption::format: return FileListColumn::format;
    case SortOption::artist: return FileListColumn::artist;
    case SortOption::albumTitle: return FileListColumn::album;
    case SortOption::genre: return FileListColumn::genre;
    }
    return FileListColumn::dateAdded;
}

std::optional<SortOption> sortOptionForColumn(FileListColumn column) {
    switch (column) {
    case FileListColumn::fileName: return SortOption::name;
    case FileListColumn::filePath: return std::nullopt;
    case FileListColumn::score: return SortOption::bestMatch;
    case FileListColumn::category: return SortOption::ucsCategory;
    case FileListColumn::duration: return SortOption::duration;
    case FileListColumn::format: return SortOption::format;
    case FileListColumn::resolution: return SortOption::sampleRate;
    case FileListColumn::channels: return SortOption::channels;
    case FileListColumn::artist: return SortOption::artist;
    case FileListColumn::album: return SortOption::albumTitle;
    case FileListColumn::genre: return SortOption::genre;
    case FileListColumn::dateAdded: return SortOption::dateAdded;
    }
    return std::nullopt;
}

std::optional<FileListColumn> sortMarkColumn(const SearchCriteria& criteria, bool scoreColumnPresent,
                                             std::span<const FileListColumn> hiddenColumns) {
    const FileListColumn column = columnForSortOption(criteria.sortOption);
    if (column == FileListColumn::score && !scoreColumnPresent) return std::nullopt;
    // An empty result means that no header shows a mark; the criteria keep their sort option all
    // the same.
    if (std::ranges::find(hiddenColumns, column) != hiddenColumns.end()) return std::nullopt;
    return column;
}

SortRequest sortRequestForHeaderClick(const SearchCriteria& criteria, FileListColumn clicked,
                                      std::optional<FileListColumn> markedColumn) {
    // An empty mark equals no column, so such a click asks for ascending. With File Name marked
    // and ascending, clicking it gives name descending, while clicking Duration gives duration
    // ascending.
    const bool ascending = markedColumn == clicked ? !criteria.isAscending : true;
    return {sortOptionForColumn(clicked).value_or(criteria.sortOption), ascending};
}

QString sortOrderDebugLine(SortOption option, bool ascending, std::size_t resultCount) {
    // Indexed by the option's integer value, so these names must follow the order of the
    // SortOption enumerators; a new option needs its entry here too.
    static constexpr const char* names[] = {"bestMatch", "dateAdded", "name",        "duration",
                                            "fileSize",  "sampleRate", "channels",   "ucsCategory",
                                            "format",    "artist",     "albumTitle", "genre"};
    return QStringLiteral("[TableSortOrder] sortOption=%1 isAscending=%2 results=%3")
        .arg(QLatin1StringView(names[int(option)]), ascending ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(qulonglong(resultCount));
}

UCSLookup sharedUCSLookup() {
    // The manager is fetched at each lookup, not when the function object is made.
    return [](const QString& catID) { return UCSManager::shared().getCategoryInfo(catID); };
}

// An empty lookup function counts as a missing entry. The user category is tested trimmed but
// appended as stored, and it is left out when the catalogue lacks the id. For example, "ANIMALS",
// "BIRD" and "dawn" give "ANIMALS / BIRD / dawn".
QString ucsBreadcrumb(const SearchResultFile& row, const UCSLookup& lookup) {
    if (!row.ucsCatID || row.ucsCatID->isEmpty()) return {};
    const std::optional<UCSCategory> entry = lookup ? lookup(*row.ucsCatID) : std::nullopt;
    if (!entry) return *row.ucsCatID;
    QString text = entry->category + QStringLiteral(" / ") + entry->subCategory;
    if (row.ucsUserCategory && !row.ucsUserCategory->trimmed().isEmpty())
        text += QStringLiteral(" / ") + *row.ucsUserCategory;
    return text;
}

// Whole kilohertz values drop the decimal: 48000 gives "48" and 44100 gives "44.1". Others are
// rounded to one place, so 11025 gives "11.0".
QString sampleRateText(int64_t sampleRate) {
    const double khz = double(sampleRate) / 1000.0;
    // asprintf: the C locale's decimal point whatever the user's locale.
    return std::floor(khz) == khz ? QString::asprintf("%.0f", khz) : QString::asprintf("%.1f", khz);
}

QString bitDepthText(const std::optional<int64_t>& bitDepth) {
    return bitDepth ? QString::asprintf(" / %lld", static_cast<long long>(*bitDepth)) : QString();
}

QString scoreText(float score) { return QString::asprintf("%.1f", double(score)); }

QString dateAddedText(const QDateTime& date) {
    // An invalid date gives an empty cell.
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("yy/MM/dd")) : QString();
}

QString cellText(const SearchResultFile& row, FileListColumn column, const UCSLookup& lookup) {
    switch (column) {
    case FileListColumn::fileName: return row.displayName();
    case FileListColumn::filePath: return row.libraryRelativePath();
    case FileListColumn::score: return scoreText(row.bestScore);
    case FileListColumn::category: return ucsBreadcrumb(row, lookup);
    case FileListColumn::duration: return formatDuration(row.duration);
    // The format name is made canonical before it is put in upper case, so the cell shows the
    // canonical spelling, not the stored one.
    case FileListColumn::format: return AudioFormatName::canonical(row.format).toUpper();
    case FileListColumn::resolution: return sampleRateText(row.sampleRate) + bitDepthText(row.bitDepth);
    case FileListColumn::channels: return QString::asprintf("%lld", static_cast<long long>(row.channels));
    case FileListColumn::artist: return row.safeArtist();
    case FileListColumn::album: return row.safeAlbum();
    case FileListColumn::genre: return row.safeGenre();
    case FileListColumn::dateAdded: return dateAddedText(row.dateAdded);
    }
    return {};
}

} // namespace vessa
