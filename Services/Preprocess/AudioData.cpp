#include "Services/Preprocess/AudioData.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace vessa {

std::optional<QVariant> AudioData::sanitizeForJSON(const QVariant& value) {
    const int type = value.typeId();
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
    QJsonObject object = QJsonObject::fromVariantMap(map);
    if (!object.isEmpty()) result.jsonData = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QStringList strings = extractAllStrings(QVariant(map));
    if (!strings.isEmpty()) result.searchText = strings.join(QLatin1Char(' '));
    return result;
}

bool AudioData::isGarbageText(const std::optional<QString>& text) {
    if (!text) return true;
    const QString& t = *text;
    for (const char* prefix : {"http://", "https://", "file://", "163 key", "qqmusic_", "kugou_"})
        if (t.startsWith(QLatin1String(prefix))) return true;
    static const QRegularExpression base64Tail(QStringLiteral("[A-Za-z0-9+/]{60,}={0,2}$"));
    // UTF-16 length bounds the code-point count from above, so most texts stop at the first test.
    return t.size() > 60 && t.toUcs4().size() > 60 && !t.contains(QLatin1Char(' ')) && base64Tail.match(t).hasMatch();
}

} // namespace vessa
