/*
 * Keeps a short, duplicate-free list of past searches, newest first, and stores it as one JSON
 * value in the settings. Construction loads the stored list. Adding a search strips its filters,
 * removes entries with the same key, puts the new entry in front, trims the tail, saves and then
 * signals the change; clearing also saves before it signals. Loading and adding share one key
 * function, so both agree on what counts as a duplicate. Decoding checks size and nesting before
 * parsing and accepts the list only as a whole, while encoding turns JSON exceptions into error
 * results.
 */
#include "Features/SearchBar/SearchHistoryManager.h"

#include "Extensions/Settings.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vessa {

namespace {

// Seconds between 1970-01-01 and 2001-01-01 (UTC): the stored times count from the latter.
constexpr double kReferenceDateOffset = 978307200.0;
// Far beyond any real history (ten entries, even with many query vectors each), and small enough
// that a hostile store cannot make the read itself costly.
constexpr qsizetype kMaximumStoredBytes = 16 * 1024 * 1024;
// A real entry nests about seven levels deep (list, entry, criteria, scope, group, ...).
constexpr int kMaximumNesting = 32;
// A stored time beyond about the year 33,700 is not a time the app wrote.
constexpr double kMaximumTimestampMagnitude = 1e12;

VessaError historyError(const std::string& why) { return VessaError::decode("Invalid search history: " + why); }

// The deepest nesting of arrays and objects, found without parsing, so that a value nested a
// million levels deep never reaches a parser or a destructor that recurses.
int nestingDepth(const QByteArray& data) {
    // Brackets inside strings do not count: [{"a":"]"}] yields 2, since the quoted bracket is
    // skipped.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : data) {
        if (inString) {
            // An escaped character never ends the string. In "x\"[" the backslash sets the flag,
            // the following quote only clears it, and the bracket is still read as text.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if (c == ']' || c == '}') --depth;
        // One level past the limit is enough for the caller to reject the value, so the scan stops
        // at 33 instead of reading the rest.
        if (deepest > kMaximumNesting) break;
    }
    return deepest;
}

QString smartGroupName(SmartGroup group) {
    // The group's case name, as its JSON form spells it.
    return QString::fromStdString(toJson(group).begin().key());
}

// The list is taken by value, so sorting leaves the caller's order alone. Selecting b then a gives
// "a,b", the same as a then b.
QString sortedJoined(QStringList parts) {
    std::sort(parts.begin(), parts.end());
    return parts.join(u',');
}

} // namespace

OrderedJson SearchHistoryEntry::toJson() const {
    OrderedJson json = OrderedJson::object();
    // Without braces the text is 36 characters long, the length fromJson insists on; the braced
    // form has 38 and would be refused on the next load.
    json["id"] = id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    json["criteria"] = criteria.toJsonObject();
    // Milliseconds become fractional seconds: 1.5 seconds after the reference date is stored as
    // 1.5. fromJson reverses this by adding the offset before scaling.
    json["timestamp"] = static_cast<double>(timestamp.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
    return json;
}

Result<SearchHistoryEntry> SearchHistoryEntry::fromJson(const OrderedJson& json) {
    if (!json.is_object()) return std::unexpected(historyError("an entry is not an object"));
    const auto id = json.find("id");
    const auto criteria = json.find("criteria");
    const auto timestamp = json.find("timestamp");
    if (id == json.end() || criteria == json.end() || timestamp == json.end())
        return std::unexpected(historyError("an entry lacks \"id\", \"criteria\" or \"timestamp\""));

    SearchHistoryEntry entry;
    if (!id->is_string()) return std::unexpected(historyError("\"id\" must be a string"));
    const QString idText = QString::fromStdString(id->get<std::string>());
    entry.id = QUuid::fromString(idText);
    // The length check narrows what QUuid::fromString accepts, such as the braced form, to the one
    // written by toJson. Text that cannot be parsed comes back as a null id.
    if (idText.size() != 36 || entry.id.isNull()) return std::unexpected(historyError("\"id\" is not a UUID"));

    if (!criteria->is_object()) return std::unexpected(historyError("\"criteria\" must be an object"));
    auto decoded = SearchCriteria::fromJsonObject(*criteria);
    if (!decoded) return std::unexpected(decoded.error());
    entry.criteria = std::move(*decoded);

    if (!timestamp->is_number()) return std::unexpected(historyError("\"timestamp\" must be a number"));
    const double seconds = timestamp->get<double>();
    // This has to precede the rounding below. At the limit of 1e12 seconds the result is about
    // 1e15 milliseconds, which fits in 64 bits; an infinite or huge value would have no valid
    // integer result. Negative values pass, as they are times before the reference date.
    if (!std::isfinite(seconds) || std::abs(seconds) > kMaximumTimestampMagnitude)
        return std::unexpected(historyError("\"timestamp\" is out of range"));
    // Rounding absorbs the small floating-point error of the stored fraction: 1.5 becomes
    // 978307201500 ms.
    entry.timestamp =
        QDateTime::fromMSecsSinceEpoch(std::llround((seconds + kReferenceDateOffset) * 1000.0), Qt::UTC);
    return entry;
}

// Only the id is hashed, so entries that compare equal must also share their id for hashed
// containers to find them.
size_t qHash(const SearchHistoryEntry& entry, size_t seed) noexcept { return qHash(entry.id, seed); }

// The instance is created on first use and never deleted, so it takes no part in static
// destruction at exit.
SearchHistoryManager& SearchHistoryManager::shared() {
    static SearchHistoryManager* instance = new SearchHistoryManager(Settings::shared());
    return *instance;
}

SearchHistoryManager::SearchHistoryManager(Settings& settings, QObject* parent) : QObject(parent), settings_(settings) {
    load();
}

Result<QByteArray> SearchHistoryManager::encode(const QList<SearchHistoryEntry>& entries) {
    // The JSON library throws when it dumps a string that is not valid UTF-8; the catch turns that
    // into an error result.
    try {
        OrderedJson list = OrderedJson::array();
        for (const SearchHistoryEntry& entry : entries) list.push_back(entry.toJson());
        return QByteArray::fromStdString(list.dump());
    } catch (const OrderedJson::exception& error) {
        return std::unexpected(VessaError::encode(error.what()));
    }
}

Result<QList<SearchHistoryEntry>> SearchHistoryManager::decode(const QByteArray& data) {
    // The cheap checks come first: the size bounds the scan, and the scan bounds the nesting that
    // the recursive work on the parsed value can meet.
    if (data.size() > kMaximumStoredBytes) return std::unexpected(historyError("the stored value is too large"));
    if (nestingDepth(data) > kMaximumNesting) return std::unexpected(historyError("the stored value is nested too deeply"));
    // With exceptions turned off, malformed text gives a discarded value, which is tested before
    // anything else touches it.
    const OrderedJson json = OrderedJson::parse(data.begin(), data.end(), nullptr, false);
    if (json.is_discarded()) return std::unexpected(historyError("the stored value is not JSON"));
    if (!json.is_array()) return std::unexpected(historyError("the stored value is not a list"));
    QList<SearchHistoryEntry> entries;
    entries.reserve(static_cast<qsizetype>(json.size()));
    for (const auto& element : json) {
        auto entry = SearchHistoryEntry::fromJson(element);
        // One bad entry fails the whole list, so callers never receive a partly decoded history.
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// The parts are joined in a fixed order. With T as the target's raw value, searching everything
// for "rain" with AND and the tags b and a gives "all|T|rain|AND|a,b||"; the two empty parts at
// the end are the tokens and the vectors.
QString SearchHistoryManager::dedupeKey(const SearchCriteria& criteria) {
    QString scope;
    // The local flag counts only for folders: folder 7 gives "folder:7:L" when searched locally
    // and "folder:7:G" otherwise.
    switch (criteria.scope.kind()) {
    case SearchScope::Kind::folder:
        scope = QStringLiteral("folder:%1:%2")
                    .arg(*criteria.scope.folderId())
                    .arg(criteria.isLocalSearch ? QStringLiteral("L") : QStringLiteral("G"));
        break;
    case SearchScope::Kind::smartGroup: scope = QStringLiteral("group:") + smartGroupName(*criteria.scope.group()); break;
    case SearchScope::Kind::all: scope = QStringLiteral("all"); break;
    }
    QStringList tags;
    for (const AudioTag& tag : criteria.selectedTags) tags.push_back(tag.title);
    QStringList tokens;
    for (const UCSToken& token : criteria.selectedUCS) tokens.push_back(token.id());
    const QString vectors = criteria.queryVectors
                                ? QStringLiteral("vectors:%1").arg(static_cast<qint64>(criteria.queryVectors->size()))
                                : QString();
    return QStringList{scope,
                       rawValue(criteria.target),
                       criteria.trimmedText(),
                       criteria.searchTokenConnection == SearchTokenConnection::andConnection ? QStringLiteral("AND")
                                                                                               : QStringLiteral("OR"),
                       sortedJoined(tags),
                       sortedJoined(tokens),
                       vectors}
        .join(u'|');
}

void SearchHistoryManager::add(const SearchCriteria& criteria) {
    // The filters are cleared on a copy, so the caller's criteria keep theirs. Since the key does
    // not include filters, repeating a search with another format or duration replaces the older
    // entry.
    SearchCriteria normalised = criteria;
    normalised.inputMode = SearchInputMode::normal;
    normalised.searchTrigger = QUuid::createUuid();
    normalised.selectedFormats.clear();
    normalised.selectedSampleRates.clear();
    normalised.selectedChannels.clear();
    normalised.selectedBitDepths.clear();
    normalised.minDuration.reset();
    normalised.maxDuration.reset();

    // The key must be taken before the criteria are moved into the new entry below.
    const QString key = dedupeKey(normalised);
    entries_.removeIf([&](const SearchHistoryEntry& entry) { return dedupeKey(entry.criteria) == key; });
    entries_.prepend(SearchHistoryEntry{QUuid::createUuid(), std::move(normalised), QDateTime::currentDateTimeUtc()});
    // The tail holds the oldest entries, so those are dropped. The size test keeps resize from
    // padding a shorter list with default entries.
    if (entries_.size() > maxCount) entries_.resize(maxCount);
    save();
    emit entriesChanged();
}

void SearchHistoryManager::clear() {
    entries_.clear();
    // This stores an empty list rather than removing the setting.
    save();
    emit entriesChanged();
}

void SearchHistoryManager::load() {
    const std::optional<QByteArray> stored = settings_.find(SettingsKeys::searchHistory);
    if (!stored) return;
    auto decoded = decode(*stored);
    // A store we cannot read stays as it is until the next save replaces it.
    if (!decoded) return;
    QSet<QString> seen;
    bool droppedDuplicate = false;
    for (SearchHistoryEntry& entry : *decoded) {
        const QString key = dedupeKey(entry.criteria);
        // The first occurrence wins, which is the newest because add prepends. A stored A, B, A
        // loads as A, B, and the skipped copy takes no place under the limit.
        if (seen.contains(key)) {
            droppedDuplicate = true;
            continue;
        }
        seen.insert(key);
        // The completion menu lays every entry out at once: an oversized store must not reach it.
        if (entries_.size() < maxCount) entries_.push_back(std::move(entry));
    }
    // Only a dropped duplicate causes a rewrite here. A list that was merely too long is cut in
    // memory, and its stored form stays until the next save.
    if (droppedDuplicate) save();
}

void SearchHistoryManager::save() {
    auto data = encode(entries_);
    // If encoding fails, the previously stored value is left untouched.
    if (!data) return;
    // A store that cannot be written keeps the value in memory; the history stays usable.
    (void)settings_.set(SettingsKeys::searchHistory, *data);
}

} // namespace vessa
