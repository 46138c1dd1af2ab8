#include "Extensions/Settings.h"

#include "Extensions/Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace vessa {

namespace {

// The kinds a value can have, and their tags in the file.
enum Kind { kBool, kInt, kDouble, kString, kBytes, kDate, kArray, kDict, kNone };
constexpr const char* kKindTags[] = {"bool", "int", "double", "string", "bytes", "date", "array", "dict"};

Kind kindOf(const QVariant& canonical) {
    switch (canonical.metaType().id()) {
    case QMetaType::Bool: return kBool;
    case QMetaType::LongLong: return kInt;
    case QMetaType::Double: return kDouble;
    case QMetaType::QString: return kString;
    case QMetaType::QByteArray: return kBytes;
    case QMetaType::QDateTime: return kDate;
    case QMetaType::QVariantList: return kArray;
    case QMetaType::QVariantMap: return kDict;
    default: return kNone;
    }
}

Result<QVariant> refused(const QString& why) {
    return std::unexpected(VessaError::invalidArgument(("Settings cannot store " + why).toStdString()));
}

// Brings a value into the one type per kind that the store holds, so that a value reads back
// the same before and after a reopen. Anything the file cannot represent is refused.
Result<QVariant> canonical(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool: return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong: return QVariant(value.toLongLong());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        if (number > qulonglong(std::numeric_limits<qint64>::max()))
            return refused(QStringLiteral("an integer above the 64-bit signed range"));
        return QVariant(qint64(number));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number)) return refused(QStringLiteral("a number that is not finite"));
        return QVariant(number);
    }
    case QMetaType::QString: return value;
    case QMetaType::QByteArray: return value;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) return refused(QStringLiteral("an invalid date"));
        return QVariant(date.toUTC());
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList items;
        for (const QVariant& item : value.toList()) {
            auto converted = canonical(item);
            if (!converted) return converted;
            items.append(*converted);
        }
        return QVariant(items);
    }
    case QMetaType::QVariantHash:
    case QMetaType::QVariantMap: {
        QVariantMap entries;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto converted = canonical(it.value());
            if (!converted) return converted;
            entries.insert(it.key(), *converted);
        }
        return QVariant(entries);
    }
    default:
        if (!value.isValid()) return refused(QStringLiteral("an empty value inside a list or map"));
        return refused(QStringLiteral("a value of type ") + QString::fromLatin1(value.typeName()));
    }
}

QJsonObject encode(const QVariant& value) {
    const Kind kind = kindOf(value);
    QJsonValue payload;
    switch (kind) {
    case kBool: payload = value.toBool(); break;
    case kInt: payload = value.toLongLong(); break;
    case kDouble: payload = value.toDouble(); break;
    case kString: payload = value.toString(); break;
    case kBytes: payload = QString::fromLatin1(value.toByteArray().toBase64()); break;
    case kDate: payload = value.toDateTime().toUTC().toString(Qt::ISODateWithMs); break;
    case kArray: {
        QJsonArray items;
        for (const QVariant& item : value.toList()) items.append(encode(item));
        payload = items;
        break;
    }
    case kDict: {
        QJsonObject entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) entries.insert(it.key(), encode(it.value()));
        payload = entries;
        break;
    }
    case kNone: return {}; // canonical() lets nothing else in
    }
    return QJsonObject{{QLatin1String(kKindTags[kind]), payload}};
}

// One tagged value, {"<kind>": payload}; absent when the tag or the payload does not fit.
std::optional<QVariant> decode(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.toObject();
    if (object.size() != 1) return std::nullopt;
    const QString tag = object.begin().key();
    const QJsonValue payload = object.begin().value();
    if (tag == QLatin1String("bool")) {
        if (!payload.isBool()) return std::nullopt;
        return QVariant(payload.toBool());
    }
    if (tag == QLatin1String("int")) {
        if (!payload.isDouble()) return std::nullopt;
        const QVariant number = payload.toVariant();
        if (number.metaType().id() == QMetaType::LongLong) return QVariant(number.toLongLong());
        const double real = payload.toDouble();
        // A hand-edited 3.0 is still the integer 3; 3.5 is not an integer.
        if (std::trunc(real) != real || std::fabs(real) > 9007199254740992.0) return std::nullopt;
        return QVariant(qint64(real));
    }
    if (tag == QLatin1String("double")) {
        if (!payload.isDouble()) return std::nullopt;
        return QVariant(payload.toDouble());
    }
    if (tag == QLatin1String("string")) {
        if (!payload.isString()) return std::nullopt;
        return QVariant(payload.toString());
    }
    if (tag == QLatin1String("bytes")) {
        if (!payload.isString()) return std::nullopt;
        auto bytes = QByteArray::fromBase64Encoding(payload.toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes) return std::nullopt;
        return QVariant(*bytes);
    }
    if (tag == QLatin1String("date")) {
        if (!payload.isString()) return std::nullopt;
        const QDateTime date = QDateTime::fromString(payload.toString(), Qt::ISODateWithMs);
        if (!date.isValid()) return std::nullopt;
        return QVariant(date.toUTC());
    }
    if (tag == QLatin1String("array")) {
        if (!payload.isArray()) return std::nullopt;
        QVariantList items;
        for (const QJsonValue& item : payload.toArray()) {
            auto decoded = decode(item);
            if (!decoded) return std::nullopt;
            items.append(*decoded);
        }
        return QVariant(items);
    }
    if (tag == QLatin1String("dict")) {
        if (!payload.isObject()) return std::nullopt;
        QVariantMap entries;
        const QJsonObject source = payload.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded) return std::nullopt;
            entries.insert(it.key(), *decoded);
        }
        return QVariant(entries);
    }
    return std::nullopt;
}

// Two values are the same only when they have the same kinds all the way down (QVariant's own
// comparison finds 1 and 1.0 equal).
bool sameValue(const QVariant& a, const QVariant& b) { return encode(a) == encode(b); }

} // namespace

QString Settings::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vessa/settings.json");
}

Settings& Settings::shared() {
    static Settings* const store = new Settings(defaultFilePath());
    return *store;
}

Settings::Settings(const QString& filePath, QObject* parent) : QObject(parent), filePath_(filePath) { load(); }

void Settings::load() {
    QFile file(filePath_);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        diag::warning(("Settings: cannot read " + filePath_ + ": " + file.errorString() +
                       "; starting with empty settings")
                          .toStdString());
        return;
    }
    const QByteArray data = file.readAll();
    file.close();

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    const QJsonValue values = document.isObject() ? document.object().value(QLatin1String("values")) : QJsonValue();
    const bool wellFormed = error.error == QJsonParseError::NoError && document.isObject() &&
                            (values.isUndefined() || values.isObject());
    if (!wellFormed) {
        // Keep the damaged file for the user to look at; never overwrite it with the next change.
        const QString stem = filePath_ + QStringLiteral(".corrupt-") +
                             QString::number(QDateTime::currentSecsSinceEpoch());
        QString target = stem;
        for (int n = 2; QFileInfo::exists(target); ++n) target = stem + QLatin1Char('-') + QString::number(n);
        const bool kept = QFile::rename(filePath_, target);
        diag::warning(("Settings file " + filePath_ + " is not valid JSON; " +
                       (kept ? "kept it as " + target : "could not move it aside") +
                       ", starting with empty settings")
                          .toStdString());
        return;
    }

    const QJsonObject entries = values.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto decoded = decode(it.value());
        if (!decoded) {
            diag::warning(("Settings: ignored the value of \"" + it.key() + "\" in " + filePath_ +
                           ": not a tagged value of a known kind")
                              .toStdString());
            continue;
        }
        stored_.insert(it.key(), *decoded);
    }
}

Result<void> Settings::writeLocked() const {
    QJsonObject values;
    for (auto it = stored_.begin(); it != stored_.end(); ++it) values.insert(it.key(), encode(it.value()));
    const QByteArray data = QJsonDocument(QJsonObject{{QStringLiteral("values"), values}}).toJson(QJsonDocument::Indented);

    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        const QString text = "Could not write the settings file " + filePath_ + ": " + file.errorString();
        diag::warning(text.toStdString());
        return std::unexpected(VessaError::io(text.toStdString()));
    }
    return {};
}

void Settings::registerDefaults(const QVariantMap& defaults) {
    QMutexLocker lock(&mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        auto converted = canonical(it.value());
        if (!converted) {
            diag::warning(("Settings: default of \"" + it.key() + "\" left out: " +
                           QString::fromStdString(converted.error().description()))
                              .toStdString());
            continue;
        }
        defaults_.insert(it.key(), *converted);
    }
}

QVariant Settings::value(const QString& key) const {
    QMutexLocker lock(&mutex_);
    if (auto it = stored_.constFind(key); it != stored_.cend()) return *it;
    return defaults_.value(key);
}

QVariant Settings::persistentValue(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return stored_.value(key);
}

std::optional<QVariant> Settings::typed(const QString& key, int kind) const {
    QMutexLocker lock(&mutex_);
    if (auto it = stored_.constFind(key); it != stored_.cend() && kindOf(*it) == kind) return *it;
    if (auto it = defaults_.constFind(key); it != defaults_.cend() && kindOf(*it) == kind) return *it;
    return std::nullopt;
}

namespace {
template <typename T>
std::optional<T> as(const std::optional<QVariant>& value) {
    if (!value) return std::nullopt;
    return value->value<T>();
}
} // namespace

std::optional<bool> Settings::boolValue(const QString& key) const { return as<bool>(typed(key, kBool)); }
std::optional<qint64> Settings::intValue(const QString& key) const { return as<qint64>(typed(key, kInt)); }
std::optional<double> Settings::doubleValue(const QString& key) const { return as<double>(typed(key, kDouble)); }
std::optional<QString> Settings::stringValue(const QString& key) const { return as<QString>(typed(key, kString)); }
std::optional<QByteArray> Settings::bytesValue(const QString& key) const { return as<QByteArray>(typed(key, kBytes)); }
std::optional<QDateTime> Settings::dateValue(const QString& key) const { return as<QDateTime>(typed(key, kDate)); }
std::optional<QVariantList> Settings::arrayValue(const QString& key) const {
    return as<QVariantList>(typed(key, kArray));
}
std::optional<QVariantMap> Settings::dictValue(const QString& key) const { return as<QVariantMap>(typed(key, kDict)); }

Result<void> Settings::setValue(const QString& key, const QVariant& value) {
    if (!value.isValid()) return remove(key);
    auto converted = canonical(value);
    if (!converted) {
        VessaError error = converted.error();
        return std::unexpected(VessaError(error.kind(), error.description() + " (key \"" + key.toStdString() + "\")"));
    }
    Result<void> written;
    {
        QMutexLocker lock(&mutex_);
        if (auto it = stored_.constFind(key); it != stored_.cend() && sameValue(*it, *converted)) return {};
        stored_.insert(key, *converted);
        written = writeLocked();
    }
    emit valueChanged(key);
    return written;
}

QVariantMap Settings::launchDefaults() {
    QVariantMap defaults;
    for (const SettingEntry& entry : SettingsKeys::all())
        if (entry.registeredAtLaunch) defaults.insert(entry.name, entry.defaultValue);
    return defaults;
}

Result<void> Settings::remove(const QString& key) {
    Result<void> written;
    {
        QMutexLocker lock(&mutex_);
        if (!stored_.remove(key)) return {};
        written = writeLocked();
    }
    emit valueChanged(key);
    return written;
}

} // namespace vessa
