/*
 * Converts an asset to its JSON form and back, with one macro list driving the copying, writing
 * and reading of the fields. Writing picks a put overload by each field's C++ type, and reading
 * picks the matching JsonReader overload, so a new type in the list needs both. The reader carries
 * on after a failure but keeps the first error, which fromJson checks once at the end, returning
 * either the complete value or that error.
 */
#include "DataModels/APIAudioAsset.h"

#include <chrono>
#include <limits>

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"

namespace vessa {

std::string isoSeconds(const QDateTime& date) {
    // Whole seconds: the milliseconds are dropped, not rounded.
    if (date.isValid()) {
        // Years 1-9999 are written here: Qt's writer formats each part through printf, which
        // cost a good part of a whole GET /asset answer.
        const std::chrono::sys_seconds at{std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(date.toMSecsSinceEpoch()))};
        // Flooring, unlike truncation toward zero, keeps the time of day non-negative before 1970:
        // -1 ms becomes second -1, which lies in day -1 and is written as 1969-12-31T23:59:59Z.
        const auto day = std::chrono::floor<std::chrono::days>(at);
        const std::chrono::year_month_day calendar{day};
        const std::chrono::hh_mm_ss time{at - day};
        const int year = int(calendar.year());
        if (year >= 1 && year <= 9999) {
            char text[] = "0000-00-00T00:00:00Z";
            // Fills a part from its last digit to its first, so leading zeros appear by
            // themselves: digits(5, 2, 7) puts 7 at index 6, then 0 at index 5.
            const auto digits = [&](int first, int count, int value) {
                for (int i = first + count - 1; i >= first; --i, value /= 10) text[i] = char('0' + value % 10);
            };
            digits(0, 4, year);
            digits(5, 2, int(unsigned(calendar.month())));
            digits(8, 2, int(unsigned(calendar.day())));
            digits(11, 2, int(time.hours().count()));
            digits(14, 2, int(time.minutes().count()));
            digits(17, 2, int(time.seconds().count()));
            // sizeof counts the terminating zero too, so 21 less 1 gives the 20 characters of the
            // text.
            return std::string(text, sizeof text - 1);
        }
    }
    // Years outside 1 to 9999 do not fit the four-digit template and are left to Qt's writer.
    QDateTime seconds = date.toUTC();
    seconds.setMSecsSinceEpoch(seconds.toMSecsSinceEpoch() - seconds.time().msec());
    return seconds.toString(Qt::ISODate).toStdString();
}

namespace {

using Json = nlohmann::ordered_json;

// A field into the document by its type; an absent optional leaves its key out. Appended, not
// looked up: every key is put once, in field order, and a look-up per key walked all before it.
void append(Json& o, const char* key, Json value) { o.get_ref<Json::object_t&>().emplace_back(key, std::move(value)); }
void put(Json& o, const char* key, int64_t value) { append(o, key, value); }
void put(Json& o, const char* key, double value) { append(o, key, value); }
void put(Json& o, const char* key, bool value) { append(o, key, value); }
void put(Json& o, const char* key, const QString& value) { append(o, key, value.toStdString()); }
void put(Json& o, const char* key, const QStringList& list) {
    Json array = Json::array();
    // Filling the underlying vector directly lets the room for all items be reserved once.
    auto& items = array.get_ref<Json::array_t&>();
    items.reserve(size_t(list.size()));
    for (const QString& text : list) items.emplace_back(text.toStdString());
    append(o, key, std::move(array));
}
// Raw bytes need not be valid UTF-8, which a JSON string must be, hence the base64 text.
void put(Json& o, const char* key, const QByteArray& bytes) { append(o, key, bytes.toBase64().toStdString()); }
void put(Json& o, const char* key, const QDateTime& date) { append(o, key, isoSeconds(date)); }
// Unwraps a present optional and hands it to the overload for its contained type, so an optional
// QString is written just as a plain one.
template <typename T>
void put(Json& o, const char* key, const std::optional<T>& value) {
    if (value) put(o, key, *value);
}

// Reads a JSON document made by toJson back, strictly: a key of the wrong kind is an error, the
// first one in field order is the one reported.
class JsonReader {
public:
    explicit JsonReader(const Json& object) : object_(object) {}

    void read(const char* key, int64_t& value) { value = integer(key, true).value_or(0); }
    void read(const char* key, std::optional<int64_t>& value) { value = integer(key, false); }
    void read(const char* key, double& value) {
        if (const Json* v = find(key, true, &Json::is_number)) value = v->get<double>();
    }
    void read(const char* key, bool& value) {
        if (const Json* v = find(key, true, &Json::is_boolean)) value = v->get<bool>();
    }
    void read(const char* key, QString& value) { value = text(key, true).value_or(QString()); }
    void read(const char* key, std::optional<QString>& value) { value = text(key, false); }
    void read(const char* key, QStringList& value) { value = strings(key, true).value_or(QStringList()); }
    void read(const char* key, std::optional<QStringList>& value) { value = strings(key, false); }
    void read(const char* key, std::optional<QByteArray>& value) {
        // Cleared first, so an absent key and undecodable text both leave the optional empty; only
        // the second is an error.
        value.reset();
        const auto encoded = text(key, false);
        if (!encoded) return;
        auto decoded = QByteArray::fromBase64Encoding(encoded->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) value = *decoded;
        else fail(key, "is not base64 text");
    }
    void read(const char* key, QDateTime& value) {
        const auto date = text(key, true);
        if (!date) return;
        value = QDateTime::fromString(*date, Qt::ISODate);
        if (!value.isValid()) fail(key, "is not an ISO 8601 date");
    }

    std::optional<VessaError> error_;

private:
    // Returns null both for an absent key and for one of the wrong kind; an absent optional key is
    // the only case that records no error. An explicit JSON null fails the kind test, so it is an
    // error even for an optional field.
    const Json* find(const char* key, bool required, bool (Json::*isKind)() const noexcept) {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            if (required) fail(key, "is missing");
            return nullptr;
        }
        if (!((*it).*isKind)()) {
            fail(key, "has the wrong kind");
            return nullptr;
        }
        return &*it;
    }
    // Any number that is whole, as 3.0 is.
    std::optional<int64_t> integer(const char* key, bool required) {
        const Json* v = find(key, required, &Json::is_number);
        if (!v) return std::nullopt;
        if (v->is_number_integer()) {
            // Values above the int64_t maximum would turn negative in the conversion below, so
            // they are refused first.
            if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
                fail(key, "is not an integer");
                return std::nullopt;
            }
            return v->get<int64_t>();
        }
        const double number = v->get<double>();
        // The range is tested before the cast, because casting a double that int64_t cannot hold
        // is undefined. The negated form also rejects NaN, which fails every comparison. The limit
        // 9.2e18 lies just under 2^63, about 9.223e18. Within it, 3.0 survives the round trip and
        // passes, while 3.5 comes back as 3 and fails.
        if (!(number >= -9.2e18 && number <= 9.2e18) || number != static_cast<double>(static_cast<int64_t>(number))) {
            fail(key, "is not an integer");
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }
    std::optional<QString> text(const char* key, bool required) {
        const Json* v = find(key, required, &Json::is_string);
        if (!v) return std::nullopt;
        return QString::fromStdString(v->get_ref<const std::string&>());
    }
    std::optional<QStringList> strings(const char* key, bool required) {
        const Json* v = find(key, required, &Json::is_array);
        if (!v) return std::nullopt;
        QStringList list;
        for (const Json& item : *v) {
            // One item of another kind rejects the whole list, so a shortened list is never
            // returned.
            if (!item.is_string()) {
                fail(key, "holds a value that is not text");
                return std::nullopt;
            }
            list.append(QString::fromStdString(item.get_ref<const std::string&>()));
        }
        return list;
    }
    void fail(const char* key, const char* why) {
        if (!error_) error_ = VessaError::decode(std::string("The asset's \"") + key + "\" " + why + ".");
    }

    // Only a reference is held, so the JSON object must outlive the reader.
    const Json& object_;
};

} // namespace

APIAudioAsset APIAudioAsset::from(const AudioAsset& asset, const std::vector<AudioTag>& tags) {
    APIAudioAsset a;
// The third column of the field list chooses the macro by token pasting: fileName, marked asset,
// becomes a.fileName = asset.fileName, while tags and warnings, marked own, expand to nothing.
#define VESSA_FROM_asset(name) a.name = asset.name;
#define VESSA_FROM_own(name)
#define VESSA_FROM_FIELD(type, name, source) VESSA_FROM_##source(name)
    VESSA_API_AUDIO_ASSET_FIELDS(VESSA_FROM_FIELD)
#undef VESSA_FROM_FIELD
#undef VESSA_FROM_own
#undef VESSA_FROM_asset
    for (const AudioTag& tag : tags) a.tags.append(tag.title);
    return a;
}

Json APIAudioAsset::toJson() const {
    Json o = Json::object();
// Each field expands to +1, so the argument below adds up to the number of fields. That is an
// upper bound, since absent optionals add no key, and the object never has to grow while it is
// filled.
#define VESSA_COUNT_FIELD(type, name, source) +1
    o.get_ref<Json::object_t&>().reserve(0 VESSA_API_AUDIO_ASSET_FIELDS(VESSA_COUNT_FIELD));
#undef VESSA_COUNT_FIELD
// The key is the field's own name turned into text, so renaming a field in the list also renames
// it in the JSON.
#define VESSA_PUT_FIELD(type, name, source) put(o, #name, name);
    VESSA_API_AUDIO_ASSET_FIELDS(VESSA_PUT_FIELD)
#undef VESSA_PUT_FIELD
    return o;
}

Result<APIAudioAsset> APIAudioAsset::fromJson(const Json& object) {
    if (!object.is_object()) return std::unexpected(VessaError::decode("An asset must be a JSON object."));
    JsonReader r(object);
    APIAudioAsset a;
// Only listed names are looked up, so unknown keys in the object are ignored without an error.
#define VESSA_GET_FIELD(type, name, source) r.read(#name, a.name);
    VESSA_API_AUDIO_ASSET_FIELDS(VESSA_GET_FIELD)
#undef VESSA_GET_FIELD
    if (r.error_) return std::unexpected(std::move(*r.error_));
    return a;
}

} // namespace vessa
