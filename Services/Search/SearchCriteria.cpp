/*
 * Converts search criteria to JSON and back, and answers what a set of criteria amounts to.
 * Writing goes from toJson() through toJsonObject(); reading goes from fromJson() through
 * fromJsonObject(), which checks one key after another with the helpers above it and returns the
 * first error instead of a partial result. A key that is absent or null keeps the default of a
 * fresh SearchCriteria, and unknown keys are ignored. The predicates between them look at the
 * fields alone and change nothing.
 */
#include "Services/Search/SearchCriteria.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vessa {

namespace {

bool isWhiteSpaceOrNewline(QChar c) {
    // The Unicode white-space class plus the line separators Qt counts apart.
    return c.isSpace() || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
}

// Puts the key into the message, so a caller can tell which one failed: "selectedFormats" with
// "must be an array" reads Invalid search criteria: "selectedFormats" must be an array.
VessaError keyError(const std::string& key, const std::string& why) {
    return VessaError::decode("Invalid search criteria: \"" + key + "\" " + why);
}

// Integers only: 44100.5 is not truncated and numbers outside int64 do not wrap.
Result<qint64> strictInteger(const OrderedJson& value, const std::string& key) {
    // A number written with a fraction is stored as floating point, so 44100.0 is refused along
    // with 44100.5.
    if (!value.is_number_integer()) return std::unexpected(keyError(key, "must hold integers"));
    // The JSON library keeps non-negative integers as unsigned 64-bit. Without this test
    // 9223372036854775808, one above the limit, would come out negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(keyError(key, "holds an integer out of range"));
    return value.get<qint64>();
}

// Duplicates merge: [48000, 44100, 48000] gives two values. One bad element fails the whole array.
Result<QSet<qint64>> integerSet(const OrderedJson& value, const std::string& key) {
    if (!value.is_array()) return std::unexpected(keyError(key, "must be an array"));
    QSet<qint64> set;
    for (const auto& element : value) {
        auto number = strictInteger(element, key);
        if (!number) return std::unexpected(number.error());
        set.insert(*number);
    }
    return set;
}

// A QSet has no fixed iteration order, so values are sorted before writing; {96000, 44100} is
// written as [44100, 96000] each time and equal sets give equal arrays.
template <typename T>
std::vector<T> sortedValues(const QSet<T>& set) {
    std::vector<T> values(set.begin(), set.end());
    std::sort(values.begin(), values.end());
    return values;
}

OrderedJson tagJson(const AudioTag& tag) {
    OrderedJson json = OrderedJson::object();
    // A tag without an id gets no "id" key rather than a null; tagFromJson() lets both forms
    // through its own check.
    if (tag.id) json["id"] = *tag.id;
    json["title"] = tag.title.toStdString();
    json["color"] = tag.color.toStdString();
    return json;
}

Result<AudioTag> tagFromJson(const OrderedJson& json) {
    if (!json.is_object()) return std::unexpected(keyError("selectedTags", "must hold objects"));
    // The id is checked before AudioTag::fromJson() sees the object, so an id such as 1.5 or one
    // beyond int64 is refused here under the name selectedTags.id.
    if (auto id = json.find("id"); id != json.end() && !id->is_null()) {
        auto checked = strictInteger(*id, "selectedTags.id");
        if (!checked) return std::unexpected(checked.error());
    }
    auto tag = AudioTag::fromJson(json);
    // Wraps the tag's own error so that the message still names the criteria key it came from.
    if (!tag) return std::unexpected(keyError("selectedTags", tag.error().description()));
    return tag;
}

Result<UCSToken> tokenFromJson(const OrderedJson& json) {
    if (!json.is_object()) return std::unexpected(keyError("selectedUCS", "must hold objects"));
    auto token = UCSToken::fromJson(json);
    if (!token) return std::unexpected(keyError("selectedUCS", token.error().description()));
    return token;
}

// Standard alphabet with "=" padding; anything else fails.
std::optional<QByteArray> strictBase64(const std::string& text) {
    // Padded base64 comes in groups of four characters, so any other length is missing something.
    if (text.size() % 4 != 0) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Encoding the bytes again must give the same text, which leaves one accepted spelling per
    // blob. "QR==" carries the same byte as "QQ==" plus stray low bits, so it fails.
    if (decoded.decoded.toBase64(QByteArray::Base64Encoding).toStdString() != text) return std::nullopt;
    return decoded.decoded;
}

} // namespace

// For "  rain " start stops at 2 and end at 6, giving the four characters "rain". Text of nothing
// but white space lets start reach end and gives an empty string.
QString SearchCriteria::trimmedText() const {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhiteSpaceOrNewline(text[start])) ++start;
    while (end > start && isWhiteSpaceOrNewline(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// A duration limit counts as soon as it is set, even at 0. Target, scope, sorting, query vectors
// and the similar-audio source do not count as filters here.
bool SearchCriteria::hasActiveFilters() const {
    return !trimmedText().isEmpty() || !selectedTags.isEmpty() || !selectedUCS.isEmpty() ||
           !selectedFormats.isEmpty() || !selectedSampleRates.isEmpty() || !selectedChannels.isEmpty() ||
           !selectedBitDepths.isEmpty() || minDuration.has_value() || maxDuration.has_value();
}

// Narrower than hasActiveFilters() in one way and wider in another: formats, rates, channels,
// depths and durations do not count, but query vectors do. A vector list that is present but empty
// is no content.
bool SearchCriteria::hasSearchContent() const {
    return !trimmedText().isEmpty() || !selectedTags.isEmpty() || !selectedUCS.isEmpty() ||
           (queryVectors && !queryVectors->empty());
}

bool SearchCriteria::sameBrowseState(const SearchCriteria& other) const {
    // Takes its argument by value, so the target is changed on a copy and neither criteria object
    // is touched.
    auto browse = [](SearchCriteria copy) {
        // Targets other than sfx and music are folded into all, so two criteria that differ just
        // in such targets compare equal; every other difference that == sees still counts.
        if (copy.target != SearchTarget::sfx && copy.target != SearchTarget::music) copy.target = SearchTarget::all;
        return copy;
    };
    return browse(*this) == browse(other);
}

// Keys keep the order in which they are added here. Unset optional fields are left out, while the
// sets are written even when empty.
OrderedJson SearchCriteria::toJsonObject() const {
    OrderedJson json = OrderedJson::object();
    json["text"] = text.toStdString();
    json["target"] = rawValue(target).toStdString();
    json["searchTokenConnection"] = rawValue(searchTokenConnection).toStdString();
    json["scope"] = vessa::toJson(scope);
    json["isLocalSearch"] = isLocalSearch;
    if (minDuration) json["minDuration"] = *minDuration;
    if (maxDuration) json["maxDuration"] = *maxDuration;
    OrderedJson formats = OrderedJson::array();
    for (const QString& format : sortedValues(selectedFormats)) formats.push_back(format.toStdString());
    json["selectedFormats"] = std::move(formats);
    json["selectedSampleRates"] = sortedValues(selectedSampleRates);
    json["selectedChannels"] = sortedValues(selectedChannels);
    json["selectedBitDepths"] = sortedValues(selectedBitDepths);
    OrderedJson tags = OrderedJson::array();
    for (const AudioTag& tag : selectedTags) tags.push_back(tagJson(tag));
    json["selectedTags"] = std::move(tags);
    OrderedJson tokens = OrderedJson::array();
    for (const UCSToken& token : selectedUCS) tokens.push_back(token.toJson());
    json["selectedUCS"] = std::move(tokens);
    // An empty list is written as [] and an unset one is omitted; fromJsonObject() keeps the two
    // apart when reading.
    if (queryVectors) {
        OrderedJson vectors = OrderedJson::array();
        for (const QByteArray& blob : *queryVectors) vectors.push_back(blob.toBase64().toStdString());
        json["queryVectors"] = std::move(vectors);
    }
    if (similarAudioSource) json["similarAudioSource"] = vessa::toJson(*similarAudioSource);
    json["sortOption"] = rawValue(sortOption).toStdString();
    json["isAscending"] = isAscending;
    return json;
}

std::string SearchCriteria::toJson() const { return toJsonObject().dump(); }

Result<SearchCriteria> SearchCriteria::fromJsonObject(const OrderedJson& json) {
    if (!json.is_object()) return std::unexpected(VessaError::decode("Invalid search criteria: not a JSON object"));
    SearchCriteria criteria;
    // Treats null like a missing key. The pointer refers into the caller's json, so nothing is
    // copied and it is valid as long as that object is.
    auto present = [&](const char* key) -> const OrderedJson* {
        auto it = json.find(key);
        return it == json.end() || it->is_null() ? nullptr : &*it;
    };
    auto fail = [](const std::string& key, const std::string& why) {
        return Result<SearchCriteria>(std::unexpected(keyError(key, why)));
    };
    auto string = [&](const char* key, const OrderedJson& value) -> std::optional<QString> {
        if (!value.is_string()) return std::nullopt;
        return QString::fromStdString(value.get<std::string>());
    };

    // The text is stored as given, outer white space included; trimmedText() strips it when asked.
    if (auto* v = present("text")) {
        auto s = string("text", *v);
        if (!s) return fail("text", "must be a string");
        criteria.text = *s;
    }
    if (auto* v = present("target")) {
        auto s = string("target", *v);
        // A value that is not a string and a string that names no target both end up as none here,
        // so they share one error message. The connection and the sort option are read the same
        // way.
        auto target = s ? searchTargetFromRawValue(*s) : std::nullopt;
        if (!target) return fail("target", "is not a search target");
        criteria.target = *target;
    }
    if (auto* v = present("searchTokenConnection")) {
        auto s = string("searchTokenConnection", *v);
        auto connection = s ? tokenConnectionFromRawValue(*s) : std::nullopt;
        if (!connection) return fail("searchTokenConnection", "must be \"OR\" or \"AND\"");
        criteria.searchTokenConnection = *connection;
    }
    if (auto* v = present("scope")) {
        auto scope = searchScopeFromJson(*v);
        // The scope reader's error is passed on as it is, without the key prefix that keyError()
        // adds.
        if (!scope) return std::unexpected(scope.error());
        criteria.scope = *scope;
    }
    if (auto* v = present("isLocalSearch")) {
        if (!v->is_boolean()) return fail("isLocalSearch", "must be true or false");
        criteria.isLocalSearch = v->get<bool>();
    }
    // Pointers to members let one body fill both fields. Whole numbers are accepted as well and
    // stored as doubles, so 3 becomes 3.0.
    for (auto [key, field] : {std::pair{"minDuration", &SearchCriteria::minDuration},
                              std::pair{"maxDuration", &SearchCriteria::maxDuration}}) {
        if (auto* v = present(key)) {
            if (!v->is_number()) return fail(key, "must be a number");
            criteria.*field = v->get<double>();
        }
    }
    if (auto* v = present("selectedFormats")) {
        if (!v->is_array()) return fail("selectedFormats", "must be an array");
        for (const auto& element : *v) {
            if (!element.is_string()) return fail("selectedFormats", "must hold strings");
            criteria.selectedFormats.insert(QString::fromStdString(element.get<std::string>()));
        }
    }
    for (auto [key, field] : {std::pair{"selectedSampleRates", &SearchCriteria::selectedSampleRates},
                              std::pair{"selectedChannels", &SearchCriteria::selectedChannels},
                              std::pair{"selectedBitDepths", &SearchCriteria::selectedBitDepths}}) {
        if (auto* v = present(key)) {
            // The key goes along so that an error names the array at fault, though all three share
            // this code.
            auto set = integerSet(*v, key);
            if (!set) return std::unexpected(set.error());
            criteria.*field = std::move(*set);
        }
    }
    if (auto* v = present("selectedTags")) {
        if (!v->is_array()) return fail("selectedTags", "must be an array");
        for (const auto& element : *v) {
            auto tag = tagFromJson(element);
            if (!tag) return std::unexpected(tag.error());
            criteria.selectedTags.insert(*tag);
        }
    }
    if (auto* v = present("selectedUCS")) {
        if (!v->is_array()) return fail("selectedUCS", "must be an array");
        for (const auto& element : *v) {
            auto token = tokenFromJson(element);
            if (!token) return std::unexpected(token.error());
            criteria.selectedUCS.insert(*token);
        }
    }
    if (auto* v = present("queryVectors")) {
        if (!v->is_array()) return fail("queryVectors", "must be an array");
        // Collected apart and moved in after the last element has decoded, which also leaves the
        // field set, not unset, when the array is empty.
        std::vector<QByteArray> vectors;
        for (const auto& element : *v) {
            if (!element.is_string()) return fail("queryVectors", "must hold strings");
            auto blob = strictBase64(element.get<std::string>());
            if (!blob) return fail("queryVectors", "holds invalid base64");
            vectors.push_back(std::move(*blob));
        }
        criteria.queryVectors = std::move(vectors);
    }
    if (auto* v = present("similarAudioSource")) {
        auto source = similarAudioSourceFromJson(*v);
        if (!source) return std::unexpected(source.error());
        criteria.similarAudioSource = *source;
    }
    if (auto* v = present("sortOption")) {
        auto s = string("sortOption", *v);
        auto option = s ? sortOptionFromRawValue(*s) : std::nullopt;
        if (!option) return fail("sortOption", "is not a sort option");
        criteria.sortOption = *option;
    }
    if (auto* v = present("isAscending")) {
        if (!v->is_boolean()) return fail("isAscending", "must be true or false");
        criteria.isAscending = v->get<bool>();
    }
    return criteria;
}

Result<SearchCriteria> SearchCriteria::fromJson(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value to test for instead of a
    // throw. Valid JSON that is not an object, such as [], passes this step and is refused by
    // fromJsonObject(), while {} yields the defaults.
    OrderedJson json = OrderedJson::parse(text, nullptr, false);
    if (json.is_discarded()) return std::unexpected(VessaError::decode("Invalid search criteria: not JSON"));
    return fromJsonObject(json);
}

} // namespace vessa
