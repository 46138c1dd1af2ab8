/*
 * Maps search targets, token connections, sort options, smart groups, scopes and similar-audio
 * origins to their raw strings, column names or JSON, and reads most of those forms back. Targets
 * and sort options are looked up by position in the header's tables, while lookups from text scan
 * the same tables for an exact match. The JSON readers for groups and scopes share one helper that
 * picks the single case key, and a nested reader's error goes up unchanged. Nothing here keeps
 * mutable state, so the functions can be called in any order.
 */
#include "Services/Search/SearchTypes.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>

namespace vessa {

namespace {

// The position is the mapping. toJson indexes this list with the enumerator's number and
// smartGroupFromJson uses the position found here in kAllSmartGroups, so the enumeration and both
// lists must keep one order, or a group is written or read as another one.
constexpr const char* kSmartGroupKeys[] = {"sfx",      "music",       "recents",      "favorites",
                                           "untagged", "unknownType", "unassignedUCS"};
constexpr const char* kInvalidKeyCount = "Invalid number of keys found, expected one.";

VessaError jsonError(const std::string& key, const std::string& why) {
    return VessaError::decode("\"" + key + "\": " + why);
}

QString fromUtf8(const char* text) { return QString::fromUtf8(text); }

// The one known case key of an enumeration object; unknown keys beside it are ignored.
template <std::size_t N>
Result<std::size_t> singleCaseKey(const OrderedJson& json, const char* const (&names)[N], const std::string& key) {
    if (!json.is_object()) return std::unexpected(jsonError(key, "expected an object"));
    std::optional<std::size_t> found;
    // The scan goes on after a hit. Stopping there would let {"all": {}, "folder": {"_0": 5}} pass
    // as whichever key the list names first.
    for (std::size_t i = 0; i < N; ++i) {
        if (!json.contains(names[i])) continue;
        if (found) return std::unexpected(jsonError(key, kInvalidKeyCount));
        found = i;
    }
    if (!found) return std::unexpected(jsonError(key, kInvalidKeyCount));
    return *found;
}

// A missing key and an explicit null both read as none. A wrong type also returns none, but fills
// `error`, so the caller must test that before using the value. Success leaves `error` untouched,
// which lets several calls share one.
std::optional<double> optionalNumber(const OrderedJson& json, const char* key, std::optional<VessaError>& error) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) {
        error = jsonError(key, "expected a number");
        return std::nullopt;
    }
    return it->get<double>();
}

} // namespace

// The enumerator's number is the row index, with no search and no range check: the table must list
// its rows in enumerator order, and the value must be a declared target.
const SearchTargetInfo& info(SearchTarget target) { return kSearchTargets[static_cast<int>(target)]; }
QString rawValue(SearchTarget target) { return fromUtf8(info(target).rawValue); }

std::optional<SearchTarget> searchTargetFromRawValue(const QString& raw) {
    for (const auto& row : kSearchTargets)
        if (raw == QLatin1StringView(row.rawValue)) return row.target;
    return std::nullopt;
}

QString command(SearchTarget target) { return fromUtf8(info(target).command); }

QString title(SearchTarget target) {
    const SearchTargetInfo& row = info(target);
    return row.translatedTitle ? QCoreApplication::translate("SearchTarget", row.title) : fromUtf8(row.title);
}

QString iconName(SearchTarget target) { return fromUtf8(info(target).iconName); }

std::optional<QString> columnName(SearchTarget target) {
    const char* column = info(target).columnName;
    // The null test comes before the conversion, because fromUtf8(nullptr) would give an empty
    // string inside a filled optional, and callers could not tell it from a column.
    if (!column) return std::nullopt;
    return fromUtf8(column);
}

bool embedsText(SearchTarget target) {
    return target == SearchTarget::all || target == SearchTarget::semantic || target == SearchTarget::sfx ||
           target == SearchTarget::music;
}

QString rawValue(SearchTokenConnection connection) {
    return connection == SearchTokenConnection::andConnection ? QStringLiteral("AND") : QStringLiteral("OR");
}

std::optional<SearchTokenConnection> tokenConnectionFromRawValue(const QString& raw) {
    if (raw == QLatin1StringView("OR")) return SearchTokenConnection::orConnection;
    if (raw == QLatin1StringView("AND")) return SearchTokenConnection::andConnection;
    return std::nullopt;
}

// As with the targets, the rows of kSortOptions must stay in enumerator order for this index and
// the one in toColumnName.
QString rawValue(SortOption option) { return fromUtf8(kSortOptions[static_cast<int>(option)].rawValue); }

std::optional<SortOption> sortOptionFromRawValue(const QString& raw) {
    for (const auto& row : kSortOptions)
        if (raw == QLatin1StringView(row.rawValue)) return row.option;
    return std::nullopt;
}

QString toColumnName(SortOption option) { return fromUtf8(kSortOptions[static_cast<int>(option)].columnName); }

size_t qHash(const SimilarAudioSource& source, size_t seed) noexcept {
    size_t h = ::qHash(source.fileName, seed);
    // Presence is hashed beside the value, so that a source without a start time and one starting
    // at 0.0 feed different input to the hash, as they also compare unequal.
    h = qHashMulti(h, source.startTime.has_value(), source.startTime.value_or(0.0));
    return qHashMulti(h, source.endTime.has_value(), source.endTime.value_or(0.0));
}

QString formatSimilarAudioTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return QStringLiteral("00:00.00");
    // Rounded to hundredths before the split, so 59.999 s reads "01:00.00", never "00:60.00".
    // Values past the int range still print their minutes, not a wrapped number.
    const double hundredths = std::round(seconds * 100.0);
    // For 75.256 s there are 7526 hundredths, which give 1 minute and a rest of 15.26, printed as
    // "01:15.26". The width 5 in the format counts the point and both decimals, so a rest of 5.2
    // prints as "05.20".
    const double minutes = std::floor(hundredths / 6000.0);
    const double rest = (hundredths - minutes * 6000.0) / 100.0;
    char text[64];
    std::snprintf(text, sizeof text, "%02.0f:%05.2f", minutes, rest);
    return QString::fromLatin1(text);
}

OrderedJson toJson(SmartGroup group) {
    OrderedJson json = OrderedJson::object();
    json[kSmartGroupKeys[static_cast<int>(group)]] = OrderedJson::object();
    return json;
}

Result<SmartGroup> smartGroupFromJson(const OrderedJson& json) {
    auto index = singleCaseKey(json, kSmartGroupKeys, "smartGroup");
    if (!index) return std::unexpected(index.error());
    return kAllSmartGroups[*index];
}

// The payload sits under "_0": folder 7 becomes {"folder": {"_0": 7}} and the sfx group
// {"smartGroup": {"_0": {"sfx": {}}}}. The kind decides which optional is dereferenced, so a
// folder scope must hold its id and a group scope its group.
OrderedJson toJson(const SearchScope& scope) {
    OrderedJson json = OrderedJson::object();
    switch (scope.kind()) {
    case SearchScope::Kind::all: json["all"] = OrderedJson::object(); break;
    case SearchScope::Kind::folder: json["folder"] = OrderedJson{{"_0", *scope.folderId()}}; break;
    case SearchScope::Kind::smartGroup: json["smartGroup"] = OrderedJson{{"_0", toJson(*scope.group())}}; break;
    }
    return json;
}

Result<SearchScope> searchScopeFromJson(const OrderedJson& json) {
    // The positions are tested as numbers below, 0 for the folder and 2 for all, so reordering the
    // names means changing those tests.
    static constexpr const char* names[] = {"folder", "smartGroup", "all"};
    auto index = singleCaseKey(json, names, "scope");
    if (!index) return std::unexpected(index.error());
    const OrderedJson& payload = json.at(names[*index]);
    // This returns before the payload is looked at, so anything under "all" is accepted, even
    // null.
    if (*index == 2) return SearchScope::all();
    if (!payload.is_object() || !payload.contains("_0"))
        return std::unexpected(jsonError(std::string("scope.") + names[*index], "\"_0\" is missing"));
    const OrderedJson& value = payload.at("_0");
    if (*index == 0) {
        // The parser stores large positive numbers as unsigned. Without the second test
        // 9223372036854775808, one past the signed maximum, would turn into a negative folder id.
        // A number written as 7.0 is a float and is refused too.
        if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
            return std::unexpected(jsonError("scope.folder._0", "expected a 64-bit integer"));
        return SearchScope::folder(value.get<std::int64_t>());
    }
    auto group = smartGroupFromJson(value);
    if (!group) return std::unexpected(group.error());
    return SearchScope::smartGroup(*group);
}

OrderedJson toJson(const SimilarAudioSource& source) {
    OrderedJson json = OrderedJson::object();
    json["fileName"] = source.fileName.toStdString();
    if (source.startTime) json["startTime"] = *source.startTime;
    if (source.endTime) json["endTime"] = *source.endTime;
    return json;
}

Result<SimilarAudioSource> similarAudioSourceFromJson(const OrderedJson& json) {
    if (!json.is_object()) return std::unexpected(jsonError("similarAudioSource", "expected an object"));
    auto name = json.find("fileName");
    if (name == json.end() || !name->is_string())
        return std::unexpected(jsonError("similarAudioSource.fileName", "missing or not a string"));
    SimilarAudioSource source;
    source.fileName = QString::fromStdString(name->get<std::string>());
    // Both reads share this slot and it is tested once after them. If both times have a wrong
    // type, the error for "endTime" replaces the one for "startTime".
    std::optional<VessaError> error;
    source.startTime = optionalNumber(json, "startTime", error);
    source.endTime = optionalNumber(json, "endTime", error);
    if (error) return std::unexpected(*error);
    return source;
}

} // namespace vessa
