#include "DataModels/APIAudioAsset.h"

#include <QJsonArray>
#include <QJsonValue>

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"

namespace vessa {

namespace {

// The optional text fields, in declaration order, with their keys.
template <typename Self>
auto optionalTexts(Self& a) {
    return std::array{
        std::pair{"title", &a.title},           std::pair{"artist", &a.artist},
        std::pair{"genre", &a.genre},           std::pair{"comment", &a.comment},
        std::pair{"albumTitle", &a.albumTitle}, std::pair{"grouping", &a.grouping},
        std::pair{"ucsCatID", &a.ucsCatID},     std::pair{"ucsFxName", &a.ucsFxName},
        std::pair{"ucsCreatorID", &a.ucsCreatorID}, std::pair{"ucsSourceID", &a.ucsSourceID},
        std::pair{"ucsUserCategory", &a.ucsUserCategory}, std::pair{"ucsVendorCategory", &a.ucsVendorCategory},
        std::pair{"ucsUserData", &a.ucsUserData},
    };
}

QJsonArray stringArray(const QStringList& list) {
    QJsonArray array;
    for (const QString& text : list) array.append(text);
    return array;
}

// Reads a JSON document made by toJson back, strictly: a key of the wrong kind is an error.
class JsonReader {
public:
    explicit JsonReader(const QJsonObject& object) : object_(object) {}

    std::optional<QJsonValue> value(const char* key, bool required, bool (QJsonValue::*isKind)() const) {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined()) {
            if (required) fail(key, "is missing");
            return std::nullopt;
        }
        if (!(value.*isKind)()) {
            fail(key, "has the wrong kind");
            return std::nullopt;
        }
        return value;
    }
    std::optional<int64_t> integer(const char* key, bool required) {
        const auto v = value(key, required, &QJsonValue::isDouble);
        if (!v) return std::nullopt;
        const double number = v->toDouble();
        if (number != static_cast<double>(static_cast<int64_t>(number))) {
            fail(key, "is not an integer");
            return std::nullopt;
        }
        return static_cast<int64_t>(number);
    }
    std::optional<QString> text(const char* key, bool required) {
        const auto v = value(key, required, &QJsonValue::isString);
        return v ? std::optional(v->toString()) : std::nullopt;
    }
    std::optional<QStringList> strings(const char* key, bool required) {
        const auto v = value(key, required, &QJsonValue::isArray);
        if (!v) return std::nullopt;
        QStringList list;
        for (const QJsonValue& item : v->toArray()) {
            if (!item.isString()) {
                fail(key, "holds a value that is not text");
                return std::nullopt;
            }
            list.append(item.toString());
        }
        return list;
    }
    void fail(const char* key, const char* why) {
        if (!error_) error_ = VessaError::decode(std::string("The asset's \"") + key + "\" " + why + ".");
    }
    std::optional<VessaError> error_;

private:
    const QJsonObject& object_;
};

} // namespace

APIAudioAsset APIAudioAsset::from(const AudioAsset& asset, const std::vector<AudioTag>& tags) {
    APIAudioAsset a;
    a.id = asset.id;
    a.fileName = asset.fileName;
    a.format = asset.format;
    a.duration = asset.duration;
    a.sampleRate = asset.sampleRate;
    a.channels = asset.channels;
    a.bitrate = asset.bitrate;
    a.bitDepth = asset.bitDepth;
    a.fileSize = asset.fileSize;
    a.bpm = asset.bpm;
    a.additionalMetadata = asset.additionalMetadata;
    a.dateAdded = asset.dateAdded;
    a.isFavorite = asset.isFavorite;
    const auto from = optionalTexts(asset);
    const auto to = optionalTexts(a);
    for (size_t i = 0; i < from.size(); ++i) *to[i].second = *from[i].second;
    for (const AudioTag& tag : tags) a.tags.append(tag.title);
    return a;
}

QJsonObject APIAudioAsset::toJson() const {
    QJsonObject o;
    if (id) o.insert("id", static_cast<qint64>(*id));
    o.insert("fileName", fileName);
    o.insert("format", format);
    o.insert("duration", duration);
    o.insert("sampleRate", static_cast<qint64>(sampleRate));
    o.insert("channels", static_cast<qint64>(channels));
    o.insert("bitrate", static_cast<qint64>(bitrate));
    if (bitDepth) o.insert("bitDepth", static_cast<qint64>(*bitDepth));
    o.insert("fileSize", static_cast<qint64>(fileSize));
    if (bpm) o.insert("bpm", static_cast<qint64>(*bpm));
    for (const auto& [key, field] : optionalTexts(*this))
        if (*field) o.insert(QLatin1String(key), **field);
    if (additionalMetadata) o.insert("additionalMetadata", QString::fromLatin1(additionalMetadata->toBase64()));
    // Whole seconds: the milliseconds are dropped, not rounded.
    QDateTime seconds = dateAdded.toUTC();
    seconds.setMSecsSinceEpoch(seconds.toMSecsSinceEpoch() - seconds.time().msec());
    o.insert("dateAdded", seconds.toString(Qt::ISODate));
    o.insert("isFavorite", isFavorite);
    o.insert("tags", stringArray(tags));
    if (warnings) o.insert("warnings", stringArray(*warnings));
    return o;
}

Result<APIAudioAsset> APIAudioAsset::fromJson(const QJsonObject& object) {
    JsonReader r(object);
    APIAudioAsset a;
    a.id = r.integer("id", false);
    a.fileName = r.text("fileName", true).value_or(QString());
    a.format = r.text("format", true).value_or(QString());
    if (const auto duration = r.value("duration", true, &QJsonValue::isDouble)) a.duration = duration->toDouble();
    a.sampleRate = r.integer("sampleRate", true).value_or(0);
    a.channels = r.integer("channels", true).value_or(0);
    a.bitrate = r.integer("bitrate", true).value_or(0);
    a.bitDepth = r.integer("bitDepth", false);
    a.fileSize = r.integer("fileSize", true).value_or(0);
    a.bpm = r.integer("bpm", false);
    for (const auto& [key, field] : optionalTexts(a)) *field = r.text(key, false);
    if (const auto metadata = r.text("additionalMetadata", false)) {
        auto decoded = QByteArray::fromBase64Encoding(metadata->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) a.additionalMetadata = *decoded;
        else r.fail("additionalMetadata", "is not base64 text");
    }
    if (const auto date = r.text("dateAdded", true)) {
        a.dateAdded = QDateTime::fromString(*date, Qt::ISODate);
        if (!a.dateAdded.isValid()) r.fail("dateAdded", "is not an ISO 8601 date");
    }
    if (const auto favorite = r.value("isFavorite", true, &QJsonValue::isBool)) a.isFavorite = favorite->toBool();
    a.tags = r.strings("tags", true).value_or(QStringList());
    a.warnings = r.strings("warnings", false);
    if (r.error_) return std::unexpected(std::move(*r.error_));
    return a;
}

} // namespace vessa
