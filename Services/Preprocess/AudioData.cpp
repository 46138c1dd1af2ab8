/*
 * Turns a tag dictionary of mixed Qt values into compact JSON and a search text, and judges
 * whether a text is worth keeping. processMetadata drives the conversion: sanitizeForJSON first
 * reduces the tree to maps, lists, strings, numbers, booleans and nulls, then storedJson and
 * extractAllStrings each walk that reduced tree. The order matters, since storedJson writes a type
 * it does not list, such as a hash or a URL, as null. isGarbageText stands apart from this path.
 */
#include "Services/Preprocess/AudioData.h"

#include <QDateTime>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <cmath>

namespace vessa {

namespace {

// A sanitised value as JSON, the way the stored metadata has always been written: keys sorted,
// whole doubles without a fraction, unsigned values beyond int64 and floats as doubles.
nlohmann::json storedJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        nlohmann::json object = nlohmann::json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) object[it.key().toStdString()] = storedJson(it.value());
        return object;
    }
    case QMetaType::QVariantList: {
        nlohmann::json array = nlohmann::json::array();
        for (const QVariant& element : value.toList()) array.push_back(storedJson(element));
        return array;
    }
    case QMetaType::QString: return value.toString().toStdString();
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        return int64_t(value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (value.toULongLong() <= uint64_t(INT64_MAX)) return int64_t(value.toULongLong());
        return double(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // JSON has no NaN or infinity, so the key stays with null as its value.
        if (!std::isfinite(number)) return nullptr;
        // Below 2^53 a whole double converts to int64 exactly: 120.0 is stored as 120, while 0.5
        // stays 0.5. The bound also keeps the cast in range for values like 1e300.
        if (number == std::trunc(number) && std::abs(number) < 9007199254740992.0) return int64_t(number);
        return number;
    }
    default: return nullptr;
    }
}

} // namespace

std::optional<QVariant> AudioData::sanitizeForJSON(const QVariant& value) {
    const int type = value.typeId();
    // A hash is copied into a map too, so the later steps meet one kind of object.
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
        QVariantMap result;
        if (type == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it)
                if (auto v = sanitizeForJSON(it.value())) result.insert(it.key(), *v);
        } else {
            const QVariantHash hash = value.toHash();
            for (auto it = hash.begin(); it != hash.end(); ++it)
                if (auto v = sanitizeForJSON(it.value())) result.insert(it.key(), *v);
        }
        // Emptiness travels upwards: in {a: {b: bytes}} b is dropped, the inner map is then empty
        // and gives none, so a goes as well.
        if (result.isEmpty()) return std::nullopt;
        return QVariant(result);
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QVariantList result;
        for (const QVariant& element : value.toList())
            if (auto v = sanitizeForJSON(element)) result.append(*v);
        if (result.isEmpty()) return std::nullopt;
        return QVariant(result);
    }
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        // A null is kept as a value, unlike the none returned for bytes, so its key survives into
        // the JSON.
        return QVariant::fromValue(nullptr);
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return value;
    case QMetaType::QDateTime:
        return QVariant(value.toDateTime().toUTC().toString(Qt::ISODate));
    case QMetaType::QUrl:
        return QVariant(value.toUrl().toString(QUrl::FullyEncoded));
    case QMetaType::QByteArray:
        return std::nullopt;
    default:
        break;
    }
    // Other types fall back to their text form, or to the bare type name when Qt has no
    // conversion.
    if (value.canConvert<QString>()) return QVariant(value.toString());
    return QVariant(QString::fromLatin1(value.typeName()));
}

QStringList AudioData::extractAllStrings(const QVariant& value) {
    const int type = value.typeId();
    if (type == QMetaType::QString) {
        QString text = value.toString();
        if (text.startsWith(QLatin1String("http")) || text.startsWith(QLatin1String("file://"))) return {};
        return {text};
    }
    QStringList result;
    // Values come in key order and the keys are left out; numbers, booleans and nulls add nothing.
    if (type == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (const QVariant& v : map) result += extractAllStrings(v);
    } else if (type == QMetaType::QVariantList) {
        for (const QVariant& v : value.toList()) result += extractAllStrings(v);
    }
    return result;
}

AudioData::ProcessedMetadata AudioData::processMetadata(const std::optional<QVariantMap>& dictionary) {
    if (!dictionary || dictionary->isEmpty()) return {};
    auto sanitised = sanitizeForJSON(QVariant(*dictionary));
    QVariantMap map;
    if (sanitised && sanitised->typeId() == QMetaType::QVariantMap) map = sanitised->toMap();
    if (map.isEmpty()) return {};
    ProcessedMetadata result;
    // The replace handler writes U+FFFD for invalid UTF-8, where dump would otherwise throw; the
    // false keeps non-ASCII characters as UTF-8 instead of escaping them.
    result.jsonData = QByteArray::fromStdString(storedJson(QVariant(map)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    QStringList strings = extractAllStrings(QVariant(map));
    if (!strings.isEmpty()) result.searchText = strings.join(QLatin1Char(' '));
    return result;
}

bool AudioData::isGarbageText(const std::optional<QString>& text) {
    if (!text) return true;
    const QString& t = *text;
    for (const char* prefix : {"http://", "https://", "file://", "163 key", "qqmusic_", "kugou_"})
        if (t.startsWith(QLatin1String(prefix))) return true;
    // Only the end is anchored, so other characters may come before the base-64 run. The length
    // tests below count code points in the end: 40 emoji take 80 UTF-16 units, pass the first test
    // and stop at the second.
    static const QRegularExpression base64Tail(QStringLiteral("[A-Za-z0-9+/]{60,}={0,2}$"));
    // UTF-16 length bounds the code-point count from above, so most texts stop at the first test.
    return t.size() > 60 && t.toUcs4().size() > 60 && !t.contains(QLatin1Char(' ')) && base64Tail.match(t).hasMatch();
}

} // namespace vessa
