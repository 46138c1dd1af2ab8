/*
 * Keeps settings in memory and mirrors them to one JSON file. A value given to setValue goes
 * through canonical(), which reduces it to one type per kind, then into stored_, and the whole of
 * stored_ is written out with encode() tagging values by kind; load() reverses this with decode().
 * Defaults sit in a second map, are not written, and answer only where stored_ has nothing
 * suitable. One mutex guards both maps once the object is built; a change holds it through the
 * file write and releases it before valueChanged is sent.
 */
#include "Extensions/Settings.h"

#include "Extensions/Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace vessa {

namespace {

// The kinds a value can have, and their tags in the file.
enum Kind { kBool, kInt, kDouble, kString, kBytes, kDate, kArray, kDict, kNone };
// Indexed by Kind, so the order must follow the enum. kNone has no tag, which is why encode()
// returns before the lookup for it.
constexpr const char* kKindTags[] = {"bool", "int", "double", "string", "bytes", "date", "array", "dict"};

// Recognises only the types canonical() produces: a QVariant holding a plain int gives kNone,
// since integers are held as LongLong.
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

// Carries only the reason; setValue and registerDefaults add the key, which is not known here.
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
        // Checked before the cast: 9223372036854775807 is kept, one more is refused instead of
        // turning negative.
        const qulonglong number = value.toULongLong();
        if (number > qulonglong(std::numeric_limits<qint64>::max()))
            return refused(QStringLiteral("an integer above the 64-bit signed range"));
        return QVariant(qint64(number));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // JSON has no notation for infinity or NaN, so neither could be read back from the file.
        if (!std::isfinite(number)) return refused(QStringLiteral("a number that is not finite"));
        return QVariant(number);
    }
    case QMetaType::QString: return value;
    case QMetaType::QByteArray: return value;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) return refused(QStringLiteral("an invalid date"));
        // Held in UTC, so the same instant given in two time zones is one value and does not count
        // as a change.
        return QVariant(date.toUTC());
    }
    // A string list becomes a general list of strings, so it is read back through arrayValue.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList items;
        for (const QVariant& item : value.toList()) {
            auto converted = canonical(item);
            // One item that cannot be stored refuses the whole list, and the same holds for a map;
            // nothing is dropped silently.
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

// Keys sorted, as the file has always been written.
using Json = nlohmann::json;

// Nested values carry their own tags: a list of 1 and "a" becomes {"array": [{"int": 1},
// {"string": "a"}]}.
Json encode(const QVariant& value) {
    const Kind kind = kindOf(value);
    Json payload;
    switch (kind) {
    case kBool: payload = value.toBool(); break;
    case kInt: payload = int64_t(value.toLongLong()); break;
    case kDouble: {
        // A whole double is written without a fraction; its tag still says it is a double.
        const double number = value.toDouble();
        // 3.0 is written as 3 and 2.5 as 2.5. The bound is 2 to the 53rd, which also keeps the
        // cast within int64_t; larger whole doubles go out as floating-point numbers.
        if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0) payload = int64_t(number);
        else payload = number;
        break;
    }
    case kString: payload = value.toString().toStdString(); break;
    case kBytes: payload = value.toByteArray().toBase64().toStdString(); break;
    case kDate: payload = value.toDateTime().toUTC().toString(Qt::ISODateWithMs).toStdString(); break;
    case kArray: {
        payload = Json::array();
        for (const QVariant& item : value.toList()) payload.push_back(encode(item));
        break;
    }
    case kDict: {
        payload = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) payload[it.key().toStdString()] = encode(it.value());
        break;
    }
    case kNone: return Json::object(); // canonical() lets nothing else in
    }
    // The inner braces make a key and value pair, so the result is an object with one member, the
    // shape decode() insists on.
    return Json{{kKindTags[kind], std::move(payload)}};
}

// get_ref throws when the payload is not a string, so callers test is_string() first.
QString textOf(const Json& payload) { return QString::fromStdString(payload.get_ref<const std::string&>()); }

// One tagged value, {"<kind>": payload}; absent when the tag or the payload does not fit.
std::optional<QVariant> decode(const Json& json) {
    if (!json.is_object() || json.size() != 1) return std::nullopt;
    const std::string& tag = json.begin().key();
    const Json& payload = json.begin().value();
    if (tag == "bool") {
        if (!payload.is_boolean()) return std::nullopt;
        return QVariant(payload.get<bool>());
    }
    if (tag == "int") {
        if (!payload.is_number()) return std::nullopt;
        // The parser holds non-negative integers as unsigned and negative ones as signed: 5 is
        // handled here, -5 just below. An integer too large for 64 bits arrives as a
        // floating-point number and fails the range test further down.
        if (payload.is_number_unsigned()) {
            if (payload.get<uint64_t>() > uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
            return QVariant(qint64(payload.get<uint64_t>()));
        }
        if (payload.is_number_integer()) return QVariant(qint64(payload.get<int64_t>()));
        const double real = payload.get<double>();
        // A hand-edited 3.0 is still the integer 3; 3.5 is not an integer.
        if (std::trunc(real) != real || std::fabs(real) > 9007199254740992.0) return std::nullopt;
        return QVariant(qint64(real));
    }
    if (tag == "double") {
        if (!payload.is_number()) return std::nullopt;
        // Whole numbers are accepted too, because encode() writes 3.0 as 3; the tag makes it a
        // double again.
        return QVariant(payload.get<double>());
    }
    if (tag == "string") {
        if (!payload.is_string()) return std::nullopt;
        return QVariant(textOf(payload));
    }
    if (tag == "bytes") {
        if (!payload.is_string()) return std::nullopt;
        // Strict decoding: by default Qt skips characters outside the base64 alphabet, which would
        // turn a damaged entry into different bytes instead of rejecting it.
        auto bytes = QByteArray::fromBase64Encoding(textOf(payload).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes) return std::nullopt;
        return QVariant(*bytes);
    }
    if (tag == "date") {
        if (!payload.is_string()) return std::nullopt;
        const QDateTime date = QDateTime::fromString(textOf(payload), Qt::ISODateWithMs);
        if (!date.isValid()) return std::nullopt;
        // A hand-edited date may carry an offset, or no zone at all, which Qt reads as local time;
        // either way it ends in UTC like the dates canonical() makes.
        return QVariant(date.toUTC());
    }
    if (tag == "array") {
        if (!payload.is_array()) return std::nullopt;
        QVariantList items;
        for (const Json& item : payload) {
            auto decoded = decode(item);
            // One unreadable item rejects the whole list, so a caller never sees a shortened one
            // with shifted positions.
            if (!decoded) return std::nullopt;
            items.append(*decoded);
        }
        return QVariant(items);
    }
    if (tag == "dict") {
        if (!payload.is_object()) return std::nullopt;
        QVariantMap entries;
        for (auto it = payload.begin(); it != payload.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded) return std::nullopt;
            entries.insert(QString::fromStdString(it.key()), *decoded);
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
    // The generic location does not include the application's name, so programs with different
    // names under the same user resolve to the same file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Vessa/settings.json");
}

Settings& Settings::shared() {
    // Created once, on first use, and never deleted, so code that runs during static destruction
    // can still reach it.
    static Settings* const store = new Settings(defaultFilePath());
    return *store;
}

// load() fills stored_ without taking the mutex, which holds only because no other thread can know
// the object yet.
Settings::Settings(const QString& filePath, QObject* parent) : QObject(parent), filePath_(filePath) { load(); }

void Settings::load() {
    QFile file(filePath_);
    // A missing file is the normal first start: empty settings and no warning.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        diag::warning(("Settings: cannot read " + filePath_ + ": " + file.errorString() +
                       "; starting with empty settings")
                          .toStdString());
        return;
    }
    const QByteArray data = file.readAll();
    file.close();

    // Exceptions are turned off here, so a syntax error, or an empty file, comes back as a
    // discarded value.
    const Json document = Json::parse(data.begin(), data.end(), nullptr, false);
    const bool isObject = !document.is_discarded() && document.is_object();
    // The default iterator is only a placeholder for a document that is not an object; the test
    // below stops at isObject before comparing it.
    const auto values = isObject ? document.find("values") : Json::const_iterator();
    const bool wellFormed = isObject && (values == document.end() || values->is_object());
    if (!wellFormed) {
        // Keep the damaged file for the user to look at; never overwrite it with the next change.
        const QString stem = filePath_ + QStringLiteral(".corrupt-") +
                             QString::number(QDateTime::currentSecsSinceEpoch());
        QString target = stem;
        // If two files are set aside within the same second, the later one gets "-2", then "-3",
        // so an earlier copy keeps its name.
        for (int n = 2; QFileInfo::exists(target); ++n) target = stem + QLatin1Char('-') + QString::number(n);
        const bool kept = QFile::rename(filePath_, target);
        diag::warning(("Settings file " + filePath_ + " is not valid JSON; " +
                       (kept ? "kept it as " + target : "could not move it aside") +
                       ", starting with empty settings")
                          .toStdString());
        return;
    }

    // An object without "values" is well formed and simply holds no settings.
    if (values == document.end()) return;
    for (auto it = values->begin(); it != values->end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        auto decoded = decode(it.value());
        if (!decoded) {
            diag::warning(("Settings: ignored the value of \"" + key + "\" in " + filePath_ +
                           ": not a tagged value of a known kind")
                              .toStdString());
            // Only this entry is skipped. The file is rewritten from stored_ alone, so the skipped
            // entry is gone from it after the next successful write.
            continue;
        }
        stored_.insert(key, *decoded);
    }
}

// The caller must hold mutex_, as the whole of stored_ is read here. Defaults are left out, so a
// changed default reaches users who never set that key.
Result<void> Settings::writeLocked() const {
    Json values = Json::object();
    for (auto it = stored_.begin(); it != stored_.end(); ++it) values[it.key().toStdString()] = encode(it.value());
    // Four-space indent and a final line break, as the file has always looked.
    const QByteArray data =
        QByteArray::fromStdString(Json{{"values", std::move(values)}}.dump(4, ' ', false, Json::error_handler_t::replace) + "\n");

    // QSaveFile does not create folders. A failure here is not tested, because it shows up as a
    // failed open just below.
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    // The bytes go to a temporary file that replaces the real one only in commit(), so a failed or
    // short write leaves the previous settings file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        const QString text = "Could not write the settings file " + filePath_ + ": " + file.errorString();
        diag::warning(text.toStdString());
        return std::unexpected(VessaError::io(text.toStdString()));
    }
    return {};
}

// May be called repeatedly: a later default for the same key replaces the earlier one. Nothing is
// written and no signal is sent.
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

// Returns a stored value whatever its kind, then the default, then an invalid QVariant.
QVariant Settings::value(const QString& key) const {
    QMutexLocker lock(&mutex_);
    if (auto it = stored_.constFind(key); it != stored_.cend()) return *it;
    return defaults_.value(key);
}

// Skips the defaults, so an invalid result means that the key has no stored value.
QVariant Settings::persistentValue(const QString& key) const {
    QMutexLocker lock(&mutex_);
    return stored_.value(key);
}

// A stored value of the wrong kind is passed over, not converted: with "5" stored as a string and
// a default of 10, intValue gives 10. The kind is an int because the enum is local to this source
// file.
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
    // typed() has already matched the kind, so this extracts the held type and converts nothing.
    return value->value<T>();
}
} // namespace

std::optional<bool> Settings::boolValue(const QString& key) const { return as<bool>(typed(key, kBool)); }
std::optional<qint64> Settings::intValue(const QString& key) const { return as<qint64>(typed(key, kInt)); }
// An integer does not satisfy this: after setValue(key, 1) the result is the default if that is a
// double, otherwise nothing.
std::optional<double> Settings::doubleValue(const QString& key) const { return as<double>(typed(key, kDouble)); }
std::optional<QString> Settings::stringValue(const QString& key) const { return as<QString>(typed(key, kString)); }
std::optional<QByteArray> Settings::bytesValue(const QString& key) const { return as<QByteArray>(typed(key, kBytes)); }
std::optional<QDateTime> Settings::dateValue(const QString& key) const { return as<QDateTime>(typed(key, kDate)); }
std::optional<QVariantList> Settings::arrayValue(const QString& key) const {
    return as<QVariantList>(typed(key, kArray));
}
std::optional<QVariantMap> Settings::dictValue(const QString& key) const { return as<QVariantMap>(typed(key, kDict)); }

Result<void> Settings::setValue(const QString& key, const QVariant& value) {
    // An invalid QVariant means "unset", so the key goes back to its default.
    if (!value.isValid()) return remove(key);
    auto converted = canonical(value);
    // Refused before anything is touched: the old value stays, in memory and on disk, and no
    // signal is sent.
    if (!converted) {
        VessaError error = converted.error();
        return std::unexpected(VessaError(error.kind(), error.description() + " (key \"" + key.toStdString() + "\")"));
    }
    Result<void> written;
    {
        QMutexLocker lock(&mutex_);
        // An equal value costs no write and no signal. Changing 1 to 1.0 does count as a change,
        // because the tags differ.
        if (auto it = stored_.constFind(key); it != stored_.cend() && sameValue(*it, *converted)) return {};
        stored_.insert(key, *converted);
        // Written under the same lock as the change, so changes from two threads reach the file in
        // the order they were made.
        written = writeLocked();
    }
    // Sent after the lock is released, so a directly connected slot can read settings back. It is
    // also sent when the write failed, since the value in memory has changed.
    emit valueChanged(key);
    return written;
}

// Only collects the entries marked for launch; they take effect once the map is given to
// registerDefaults.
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
        // Removing a key that is not stored succeeds without a write or a signal, even if the key
        // has a default.
        if (!stored_.remove(key)) return {};
        written = writeLocked();
    }
    emit valueChanged(key);
    return written;
}

} // namespace vessa
