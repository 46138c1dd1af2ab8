/*
 * Turns JSON request bodies into typed records and answer records back into JSON text. A body is
 * parsed once, then a Walker reads it key by key; its typed reads throw a private failure that
 * decodeObject turns into an error value for the caller. Decoding checks types only, so
 * rangeProblem is a second step that belongs before the numbers are used, and toInternalCriteria
 * then maps a search request onto the search criteria without checking bounds itself. On the way
 * out the toJson functions build ordered objects, and both encoders pass their dump through the
 * same slash escaping.
 */
#include "Services/Search/APIFormats.h"

#include "DataModels/AudioTag.h"
#include "Services/Metadata/UCSManager.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vessa {

namespace {

using InputJson = nlohmann::json;

// Thrown inside the walk and caught by decode(): the first failure ends the decoding, as the
// fields are read in their record's order.
struct DecodeFailure {
    DecodingError error;
};

// Positions count from 0, so the third element of tags gets the path "tags.Index 2" in an error
// message.
std::string indexName(size_t index) { return "Index " + std::to_string(index); }

// Reads one JSON object field by field, keeping the key path for error messages.
class Walker {
public:
    // Keeps a reference to the object, not a copy, so the parsed document must outlive the walker.
    Walker(const InputJson& object, std::vector<std::string> path) : object_(object), path_(std::move(path)) {}

    // The value under key, or none when it is absent or null (optional keys).
    const InputJson* optional(const char* key) const {
        const auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    // The value under key; absent and null are errors.
    const InputJson& required(const char* key, const char* type) const {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            // The path here names only the enclosing object and the missing key travels in its own
            // member, while the other failures put the key at the end of the path.
            DecodingError error{DecodingError::Kind::keyNotFound, path_, key, {}, {}};
            throw DecodeFailure{std::move(error)};
        }
        // A key that is present but null is told apart from a missing one, so the client sees a
        // different message for each.
        if (it->is_null()) fail(DecodingError::Kind::valueNotFound, at(key), type);
        return *it;
    }

    std::optional<QString> text(const char* key) const {
        const InputJson* value = optional(key);
        if (!value) return std::nullopt;
        // Absence is settled above, so a value that is there but is not a string is an error and
        // never counts as none.
        return textValue(*value, at(key));
    }
    QString requiredText(const char* key) const { return textValue(required(key, "String"), at(key)); }
    std::optional<int64_t> integer(const char* key) const {
        const InputJson* value = optional(key);
        if (!value) return std::nullopt;
        return integerValue(*value, at(key));
    }
    std::optional<double> number(const char* key) const {
        const InputJson* value = optional(key);
        if (!value) return std::nullopt;
        // Integer tokens pass as well: 5 is read as 5.0. A quoted "5" is a type mismatch.
        if (!value->is_number()) fail(DecodingError::Kind::typeMismatch, at(key), "Double");
        const double number = value->get<double>();
        if (!std::isfinite(number)) corrupted(at(key), "Parsed JSON number does not fit in Double.");
        return number;
    }
    std::optional<bool> boolean(const char* key) const {
        const InputJson* value = optional(key);
        if (!value) return std::nullopt;
        // Only the literals true and false are accepted; 0, 1 and "true" are type mismatches.
        if (!value->is_boolean()) fail(DecodingError::Kind::typeMismatch, at(key), "Bool");
        return value->get<bool>();
    }
    // An empty array gives an empty list, which stays distinct from none. One bad element fails
    // the whole decoding; elements are not skipped.
    std::optional<std::vector<QString>> texts(const char* key) const {
        const InputJson* value = optional(key);
        if (!value) return std::nullopt;
        if (!value->is_array()) fail(DecodingError::Kind::typeMismatch, at(key), "Array<String>");
        std::vector<QString> list;
        list.reserve(value->size());
        for (size_t i = 0; i < value->size(); ++i) {
            // Built afresh for each element, so that a failure names the exact position and not
            // just the list.
            auto path = at(key);
            path.push_back(indexName(i));
            // Null stands for absent only at the level of a key. Inside a list it is an error,
            // because dropping it would silently shift the elements after it.
            if ((*value)[i].is_null()) fail(DecodingError::Kind::valueNotFound, path, "String");
            list.push_back(textValue((*value)[i], path));
        }
        return list;
    }
    std::optional<std::vector<int64_t>> integers(const char* key) const {
        const InputJson* value = optional(key);
        if (!value) return std::nullopt;
        if (!value->is_array()) fail(DecodingError::Kind::typeMismatch, at(key), "Array<Int>");
        std::vector<int64_t> list;
        list.reserve(value->size());
        for (size_t i = 0; i < value->size(); ++i) {
            auto path = at(key);
            path.push_back(indexName(i));
            if ((*value)[i].is_null()) fail(DecodingError::Kind::valueNotFound, path, "Int");
            list.push_back(integerValue((*value)[i], path));
        }
        return list;
    }
    // A text that must be one of an enumeration's raw values.
    template <typename Enum, typename Parse>
    std::optional<Enum> enumerated(const char* key, const char* typeName, Parse parse) const {
        // Goes through text(), so a number or an object under the key fails as a type mismatch for
        // String before parse is tried.
        const auto raw = text(key);
        if (!raw) return std::nullopt;
        const std::optional<Enum> value = parse(*raw);
        if (!value)
            corrupted(at(key), std::string("Cannot initialize ") + typeName + " from invalid String value " +
                                   raw->toStdString());
        return value;
    }

private:
    // Returns a copy with the key added; path_ itself stays the prefix shared by every read of
    // this walker.
    std::vector<std::string> at(const char* key) const {
        auto path = path_;
        path.emplace_back(key);
        return path;
    }
    // Always throws, and is marked noreturn so that callers may go straight on to use the value
    // they have just checked.
    [[noreturn]] static void fail(DecodingError::Kind kind, std::vector<std::string> path, const char* type) {
        DecodingError error;
        error.kind = kind;
        error.path = std::move(path);
        error.expectedType = type;
        throw DecodeFailure{std::move(error)};
    }
    [[noreturn]] static void corrupted(std::vector<std::string> path, std::string description) {
        DecodingError error;
        error.kind = DecodingError::Kind::dataCorrupted;
        error.path = std::move(path);
        error.debugDescription = std::move(description);
        throw DecodeFailure{std::move(error)};
    }
    static QString textValue(const InputJson& value, const std::vector<std::string>& path) {
        if (!value.is_string()) fail(DecodingError::Kind::typeMismatch, path, "String");
        // get_ref reads the stored string without copying it, and needs the type check above
        // because it throws on any other type.
        return QString::fromStdString(value.get_ref<const std::string&>());
    }
    // Integer tokens only: 1.5, 1e3 and numbers beyond int64 do not fit, as a strict client expects.
    static int64_t integerValue(const InputJson& value, const std::vector<std::string>& path) {
        if (!value.is_number()) fail(DecodingError::Kind::typeMismatch, path, "Int");
        // The parser stores non-negative integers as unsigned, and is_number_integer is true for
        // those too, so this test has to come first. Otherwise 9223372036854775808, one past the
        // int64 maximum, would be converted to a negative number instead of being refused.
        if (value.is_number_unsigned()) {
            const auto unsignedValue = value.get<uint64_t>();
            if (unsignedValue > uint64_t(std::numeric_limits<int64_t>::max()))
                corrupted(path, "Parsed JSON number <" + value.dump() + "> does not fit in Int.");
            return int64_t(unsignedValue);
        }
        // Only negative integers get here. One below the int64 minimum was already stored as a
        // double by the parser, so it falls through to the error below.
        if (value.is_number_integer()) return value.get<int64_t>();
        corrupted(path, "Parsed JSON number <" + value.dump() + "> does not fit in Int.");
    }

    const InputJson& object_;
    std::vector<std::string> path_;
};

// Parses the body and checks that it is one object; then runs the record's walk.
template <typename Record, typename Walk>
Decoded<Record> decodeObject(std::string_view body, Walk walk) {
    // Declared outside the try block because the walker refers to it until the walk has returned.
    InputJson document;
    try {
        document = InputJson::parse(body.begin(), body.end());
    } catch (const InputJson::exception& e) {
        // A syntax error, or a number beyond a double (1e999) which the parser reports apart.
        // nlohmann's text starts with its own "[json.exception.parse_error.N] " tag.
        std::string reason = e.what();
        if (const auto close = reason.find("] "); reason.starts_with("[json.exception") && close != std::string::npos)
            reason.erase(0, close + 2);
        // The kind keeps its default, dataCorrupted, and the path stays empty because the failure
        // concerns the body as a whole.
        DecodingError error;
        error.debugDescription = "The given data was not valid JSON. (" + reason + ")";
        return std::unexpected(std::move(error));
    }
    // Valid JSON such as [] or 12 stops here. The walker looks keys up with find, which has a
    // meaning only on an object.
    if (!document.is_object()) {
        DecodingError error;
        error.kind = DecodingError::Kind::typeMismatch;
        error.expectedType = "Object";
        return std::unexpected(std::move(error));
    }
    try {
        // The empty path marks the top of the body, so the first key read becomes the first part
        // of an error's path.
        return walk(Walker(document, {}));
    } catch (const DecodeFailure& failure) {
        return std::unexpected(failure.error);
    }
}

} // namespace

// Joins the parts with dots; an empty path gives an empty text, as for a body that is not an
// object.
std::string DecodingError::pathText() const {
    std::string text;
    for (const std::string& part : path) {
        if (!text.empty()) text += '.';
        text += part;
    }
    return text;
}

std::string decodingErrorMessage(const DecodingError& error) {
    switch (error.kind) {
    case DecodingError::Kind::keyNotFound: return "Missing required JSON field: '" + error.key + "'";
    case DecodingError::Kind::typeMismatch:
        return "Type mismatch for field '" + error.pathText() + "'. Expected type: " + error.expectedType;
    case DecodingError::Kind::valueNotFound:
        return "Value missing for field '" + error.pathText() + "'. Expected type: " + error.expectedType;
    case DecodingError::Kind::dataCorrupted: return "Data corrupted: " + error.debugDescription;
    }
    // Reached only if kind holds a value outside the enumeration; the switch has no default, so
    // compilers can warn when a new kind is not handled.
    return "Unknown decoding error";
}

std::string genericDecodingDescription() {
    return "The data could not be read because it is not in the correct format.";
}

Decoded<APISearchRequest> APISearchRequest::decode(std::string_view body) {
    // Keys that are not read here are ignored, not refused. When several fields are wrong, the
    // client hears about the first one in this order.
    return decodeObject<APISearchRequest>(body, [](const Walker& w) {
        APISearchRequest r;
        r.q = w.text("q");
        r.target = w.enumerated<SearchTarget>("target", "SearchTarget", searchTargetFromRawValue);
        r.tags = w.texts("tags");
        r.ucs = w.texts("ucs");
        r.formats = w.texts("formats");
        r.sampleRates = w.integers("sampleRates");
        r.channels = w.integers("channels");
        r.bitDepths = w.integers("bitDepths");
        r.minDuration = w.number("minDuration");
        r.maxDuration = w.number("maxDuration");
        r.sort = w.enumerated<SortOption>("sort", "SortOption", sortOptionFromRawValue);
        r.ascending = w.boolean("ascending");
        r.limit = w.integer("limit");
        r.offset = w.integer("offset");
        return r;
    });
}

namespace {

std::string integerRange(const char* field, int64_t low, int64_t high) {
    return std::string("'") + field + "' must be an integer from " + std::to_string(low) + " to " + std::to_string(high) + ".";
}

// Both bounds are allowed values, and an absent number has no problem.
std::optional<std::string> outsideRange(const char* field, const std::optional<int64_t>& value, int64_t low, int64_t high) {
    if (value && (*value < low || *value > high)) return integerRange(field, low, high);
    return std::nullopt;
}

std::optional<std::string> outsideRange(const char* field, const std::optional<std::vector<int64_t>>& values, int64_t low,
                                        int64_t high) {
    // An empty list passes like an absent one; otherwise the first value outside the bounds
    // settles the answer.
    if (!values) return std::nullopt;
    for (const int64_t value : *values)
        if (value < low || value > high)
            return std::string("Every value of '") + field + "' must be an integer from " + std::to_string(low) + " to " +
                   std::to_string(high) + ".";
    return std::nullopt;
}

std::optional<std::string> outsideSeconds(const char* field, const std::optional<double>& value) {
    // Written as a negated "inside" test, so a NaN, which fails every comparison, would count as
    // outside. The bound is printed through int64_t to read 1000000000 without decimals.
    if (value && !(*value >= 0 && *value <= APISearchRequest::maximumSeconds))
        return std::string("'") + field + "' must be a number of seconds from 0 to " +
               std::to_string(int64_t(APISearchRequest::maximumSeconds)) + ".";
    return std::nullopt;
}

} // namespace

std::optional<std::string> APISearchRequest::rangeProblem() const {
    // All seven checks run while the list is built; the loop then returns the first problem in
    // this order, so one request yields one line.
    for (auto problem : {outsideRange("limit", limit, 0, maximumLimit), outsideRange("offset", offset, 0, maximumOffset),
                         outsideRange("sampleRates", sampleRates, 1, maximumSampleRate),
                         outsideRange("channels", channels, 1, maximumChannels),
                         outsideRange("bitDepths", bitDepths, 1, maximumBitDepth), outsideSeconds("minDuration", minDuration),
                         outsideSeconds("maxDuration", maxDuration)})
        if (problem) return problem;
    return std::nullopt;
}

std::optional<std::string> APIAddAssetRequest::rangeProblem() const { return outsideRange("bpm", bpm, 1, maximumBpm); }

Decoded<APICreateTagRequest> APICreateTagRequest::decode(std::string_view body) {
    return decodeObject<APICreateTagRequest>(body, [](const Walker& w) {
        APICreateTagRequest r;
        r.title = w.requiredText("title");
        r.color = w.text("color");
        return r;
    });
}

Decoded<APIAddAssetRequest> APIAddAssetRequest::decode(std::string_view body) {
    return decodeObject<APIAddAssetRequest>(body, [](const Walker& w) {
        APIAddAssetRequest r;
        r.filePath = w.requiredText("filePath");
        r.folderPath = w.requiredText("folderPath");
        r.move = w.boolean("move");
        r.writeToFile = w.boolean("writeToFile");
// Uses only the name of each entry, both as the record's member and, stringized, as the JSON key.
// The two therefore cannot drift apart, and renaming a field in the list also renames the key
// clients must send.
#define VESSA_TEXT_KEY(type, name, ...) r.name = w.text(#name);
        VESSA_ASSET_TAG_TEXT_FIELDS(VESSA_TEXT_KEY)
        r.bpm = w.integer("bpm");
        r.assetType = w.text("assetType");
        r.isFavorite = w.boolean("isFavorite");
        r.tags = w.texts("tags");
        VESSA_ASSET_UCS_FIELDS(VESSA_TEXT_KEY)
#undef VESSA_TEXT_KEY
        return r;
    });
}

namespace {

// Spaces and tabs only: the UCS texts keep other white space as sent.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    // For a tab, a space, "AMB" and a space, start is 2 and end is 5, which leaves "AMB". A text
    // of blanks alone ends with start equal to end and gives an empty string.
    return text.mid(start, end - start);
}

// Gives one of three tokens: the catalogue row for an exact child, a category token for a parent,
// or the bare text when nothing resolves.
UCSToken tokenFor(const QString& text, const UCSManager& catalogue) {
    const QString trimmed = trimSpacesAndTabs(text);
    const auto resolved = catalogue.resolveUCSString(trimmed);
    UCSToken token;
    if (!resolved) {
        // Unknown text still becomes a token, so the client's filter is kept and not silently
        // dropped.
        token.catID = trimmed;
        return token;
    }
    if (const auto* child = std::get_if<UCSExactChild>(&*resolved)) return UCSToken::ofRow(child->entry);
    // std::get throws if the variant holds another type, so a new kind of resolution needs its own
    // branch before this line.
    const auto& parent = std::get<UCSParentCategory>(*resolved);
    token.category = parent.category;
    token.catID = parent.category;
    return token;
}

// An absent list and an empty one both give an empty set, and repeated values collapse: 48000 sent
// twice is stored once.
template <typename T, typename U>
QSet<T> setOf(const std::optional<std::vector<U>>& list) {
    QSet<T> set;
    if (list)
        for (const U& value : *list) set.insert(T(value));
    return set;
}

} // namespace

SearchCriteria APISearchRequest::toInternalCriteria(const UCSManager& catalogue) const {
    SearchCriteria criteria;
    criteria.text = q.value_or(QString());
    criteria.target = target.value_or(SearchTarget::all);
    criteria.selectedFormats = setOf<QString>(formats);
    criteria.selectedSampleRates = setOf<qint64>(sampleRates);
    criteria.selectedChannels = setOf<qint64>(channels);
    criteria.selectedBitDepths = setOf<qint64>(bitDepths);
    // The two durations stay optional, so a missing bound is not confused with 0.
    criteria.minDuration = minDuration;
    criteria.maxDuration = maxDuration;
    if (ucs)
        for (const QString& text : *ucs) criteria.selectedUCS.insert(tokenFor(text, catalogue));
    criteria.sortOption = sort.value_or(SortOption::bestMatch);
    criteria.isAscending = ascending.value_or(false);
    // API searches never use the folder scope.
    criteria.isLocalSearch = false;
    return criteria;
}

namespace api {

namespace {

std::string escapeSlashes(std::string text) {
    // After the dump a "/" can only stand inside a string, so every one is escaped.
    size_t slash = text.find('/');
    if (slash == std::string::npos) return text;
    std::string out;
    // The extra sixteenth is room for the added backslashes; a text with more slashes than that
    // still works, as the string grows.
    out.reserve(text.size() + text.size() / 16);
    size_t from = 0;
    // Each pass copies the stretch before a slash, then the escaped pair. For "a/b/c" it appends
    // "a", "\/", "b", "\/", and the append after the loop adds "c".
    for (; slash != std::string::npos; from = slash + 1, slash = text.find('/', from)) {
        out.append(text, from, slash - from);
        out += "\\/";
    }
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace

std::string encodePretty(const Json& value) {
    return escapeSlashes(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::string encodeCompact(const Json& value) {
    // An indent of -1 makes the dump a single line without spaces.
    return escapeSlashes(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string quoted(std::string_view text) { return encodeCompact(Json(std::string(text))); }

double shortestScore(float score) {
    // JSON has no NaN or infinity, and the dump would write null for them, so the score stays a
    // number.
    if (!std::isfinite(score)) return 0;
    char buffer[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same float:
    // 0.1f gives "0.1", while a plain widening gives 0.10000000149011612. It writes no terminator,
    // which strtod needs; the shortest form of a float leaves ample room for one in 32 bytes.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, score).ptr;
    *end = '\0';
    return std::strtod(buffer, nullptr);
}

Json toJson(const APIAudioAsset& asset) { return asset.toJson(); }

Json toJson(const APISearchResponse& response) {
    Json json = response.toJson();
    // Overwrites the score that toJson wrote, which keeps the member's place in the output order.
    json["score"] = shortestScore(response.score);
    // Taken after the score is assigned, because an ordered_json object keeps its members in a
    // vector and adding one may move the others. The loop pairs entries by index, so it relies on
    // toJson writing the matches in the record's order.
    Json& matches = json["matches"];
    for (size_t i = 0; i < response.matches.size(); ++i) matches[i]["score"] = shortestScore(response.matches[i].score);
    return json;
}

Json toJson(const APICreateTagResponse& response) {
    return Json{{"id", response.id}, {"title", response.title.toStdString()}, {"color", response.color.toStdString()}};
}

Json toJson(const APIIndexResponse& index) {
    // Created as an array explicitly, so an index without endpoints is written as [] and not as
    // null.
    Json endpoints = Json::array();
    for (const APIEndpoint& e : index.endpoints)
        endpoints.push_back(Json{{"method", e.method}, {"path", e.path}, {"description", e.description}});
    return Json{{"name", index.name}, {"version", index.version}, {"endpoints", std::move(endpoints)}};
}

std::string compactErrorBody(std::string_view message) {
    return encodeCompact(Json{{"error", std::string(message)}});
}

// Built by hand because the compact encoder puts no space after the colon. quoted supplies the
// quotation marks and the escaping, so the message must be passed raw: a/b gives {"error":
// "a\/b"}.
std::string spacedErrorBody(std::string_view message) { return "{\"error\": " + quoted(message) + "}"; }

} // namespace api
} // namespace vessa
