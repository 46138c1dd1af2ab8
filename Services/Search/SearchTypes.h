// The small values a search is made of: the scope and the smart groups of the sidebar, the
// target of the text, the token connection, the sort options, the input mode of the search
// field and the origin of a similar-audio query, with their raw values and JSON forms.
#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include "DataModels/LibraryScope.h"
#include "Extensions/VessaError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vessa {

// ---- Targets, connection, sort, input mode ----

// In listing order; the order is part of the type (the command menu lists them so).
enum class SearchTarget : int {
    all, semantic, sfx, music, tag, fileName, comment, artist, albumTitle, grouping, genre,
    ucsId, ucsFxName, ucsCreatorID, ucsSourceID, ucsUserCategory, ucsVendorCategory, ucsUserData,
};

struct SearchTargetInfo {
    SearchTarget target;
    const char* rawValue;
    const char* command;
    const char* title;
    bool translatedTitle; // the UCS titles are fixed texts
    const char* iconName;
    const char* columnName; // null: no single full-text column
};

inline constexpr SearchTargetInfo kSearchTargets[] = {
    {SearchTarget::all, "all", "", "All", true, "magnifyingglass", nullptr},
    {SearchTarget::semantic, "semantic", "semantic", "Semantic Search", true, "sparkles", nullptr},
    {SearchTarget::sfx, "sfx", "sfx", "SFX", true, "waveform.path.ecg", nullptr},
    {SearchTarget::music, "music", "music", "Music", true, "music.quarternote.3", nullptr},
    {SearchTarget::tag, "tag", "tag", "Contains Tag", true, "tag.fill", nullptr},
    {SearchTarget::fileName, "fileName", "filename", "File Name", true, "text.document", "fileName"},
    {SearchTarget::comment, "comment", "comment", "Comment", true, "text.bubble", "comment"},
    {SearchTarget::artist, "artist", "artist", "Artist", true, "person.fill", "artist"},
    {SearchTarget::albumTitle, "albumTitle", "album", "Album", true, "music.pages", "albumTitle"},
    {SearchTarget::grouping, "grouping", "grouping", "Grouping", true, "rectangle.3.group", "grouping"},
    {SearchTarget::genre, "genre", "genre", "Genre", true, "guitars", "genre"},
    {SearchTarget::ucsId, "ucsId", "ucs", "UCS Category/SubCategory", false, "folder.badge.gearshape", nullptr},
    {SearchTarget::ucsFxName, "ucsFxName", "ucsFx", "UCS FxName", false, "text.page", "ucsFxName"},
    {SearchTarget::ucsCreatorID, "ucsCreatorID", "ucsCreator", "UCS CreatorID", false, "person.crop.square",
     "ucsCreatorID"},
    {SearchTarget::ucsSourceID, "ucsSourceID", "ucsSource", "UCS SourceID", false, "archivebox.fill", "ucsSourceID"},
    {SearchTarget::ucsUserCategory, "ucsUserCategory", "ucsUserCat", "UCS UserCategory", false,
     "folder.badge.person.crop", "ucsUserCategory"},
    {SearchTarget::ucsVendorCategory, "ucsVendorCategory", "ucsVendor", "UCS VendorCategory", false,
     "building.2.fill", "ucsVendorCategory"},
    {SearchTarget::ucsUserData, "ucsUserData", "ucsUserData", "UCS UserData", false, "info.square.fill",
     "ucsUserData"},
};

const SearchTargetInfo& info(SearchTarget target);
QString rawValue(SearchTarget target);
// Exact, case-sensitive; nullopt for any other text.
std::optional<SearchTarget> searchTargetFromRawValue(const QString& raw);
QString command(SearchTarget target);
// Localised for the first eleven targets; the UCS titles as they stand.
QString title(SearchTarget target);
QString iconName(SearchTarget target);
std::optional<QString> columnName(SearchTarget target);
// all, semantic, sfx and music: the targets whose text is also matched by description.
bool embedsText(SearchTarget target);

enum class SearchTokenConnection : int { orConnection, andConnection };
inline constexpr SearchTokenConnection kAllTokenConnections[] = {SearchTokenConnection::orConnection,
                                                                 SearchTokenConnection::andConnection};
QString rawValue(SearchTokenConnection connection); // "OR" / "AND"
std::optional<SearchTokenConnection> tokenConnectionFromRawValue(const QString& raw);

enum class SortOption : int {
    bestMatch, dateAdded, name, duration, fileSize, sampleRate, channels, ucsCategory, format, artist,
    albumTitle, genre,
};

struct SortOptionInfo {
    SortOption option;
    const char* rawValue;
    const char* columnName;
};

inline constexpr SortOptionInfo kSortOptions[] = {
    {SortOption::bestMatch, "BestMatch", "id"},     {SortOption::dateAdded, "DateAdded", "dateAdded"},
    {SortOption::name, "FileName", "fileName"},     {SortOption::duration, "Duration", "duration"},
    {SortOption::fileSize, "FileSize", "fileSize"}, {SortOption::sampleRate, "SampleRate", "sampleRate"},
    {SortOption::channels, "Channels", "channels"}, {SortOption::ucsCategory, "UCSCategory", "ucsCatID"},
    {SortOption::format, "format", "format"},       {SortOption::artist, "artist", "artist"},
    {SortOption::albumTitle, "albumTitle", "albumTitle"}, {SortOption::genre, "genre", "genre"},
};

QString rawValue(SortOption option);
std::optional<SortOption> sortOptionFromRawValue(const QString& raw);
QString toColumnName(SortOption option);

enum class SearchInputMode : int { normal, selectingTag, selectingUCS };

// Where the query vectors of a similar-audio search came from, for display beside them.
struct SimilarAudioSource {
    QString fileName;
    std::optional<double> startTime;
    std::optional<double> endTime;

    bool operator==(const SimilarAudioSource&) const = default;
};

size_t qHash(const SimilarAudioSource& source, size_t seed = 0) noexcept;

// "%02d:%05.2f" of whole minutes and the remaining seconds; "00:00.00" for negative, infinite
// and NaN values.
QString formatSimilarAudioTime(double seconds);

// ---- JSON forms (inside the criteria object) ----
// Readers fail with an error naming the failing key; objects with none or several known case
// keys fail with "Invalid number of keys found, expected one.".
using OrderedJson = nlohmann::ordered_json;

OrderedJson toJson(SmartGroup group);
Result<SmartGroup> smartGroupFromJson(const OrderedJson& json);
OrderedJson toJson(const SearchScope& scope);
Result<SearchScope> searchScopeFromJson(const OrderedJson& json);
OrderedJson toJson(const SimilarAudioSource& source);
Result<SimilarAudioSource> similarAudioSourceFromJson(const OrderedJson& json);

} // namespace vessa
