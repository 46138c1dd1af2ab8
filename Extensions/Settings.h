// The app's user defaults: one typed key-value store kept in a JSON file. Every value keeps its
// kind (bool, int, double, string, bytes, date, array, dict) on disk, so a value stored as one
// kind never reads back as another: a typed read of a value of the wrong kind is absent.
// Registered defaults live in memory only; every change rewrites the file at once, atomically.
// The keys and their defaults are the table in SettingsKeys.h; get/find/set take its entries.
// All members may be called from any thread.
#pragma once

#include "Extensions/SettingsKeys.h"
#include "Extensions/VessaError.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>
#include <type_traits>

namespace vessa {

class Settings : public QObject {
    Q_OBJECT
public:
    // The process-wide store: ~/.config/Vessa/settings.json (XDG_CONFIG_HOME honoured).
    // Created on first use and never freed.
    static Settings& shared();
    static QString defaultFilePath();

    // Loads `filePath` (missing: empty store). A file that is not a settings document is kept
    // beside it as "<name>.corrupt-<unix seconds>" and the store starts empty.
    explicit Settings(const QString& filePath, QObject* parent = nullptr);

    QString filePath() const { return filePath_; }

    // Values shown when nothing is stored; merged into those registered before. Never written.
    // Values of a kind the store cannot hold are left out (with a warning).
    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered default, else an invalid QVariant. Integers come
    // back as qlonglong, floating numbers as double, lists as QVariantList, maps as QVariantMap.
    QVariant value(const QString& key) const;
    // The stored value only, ignoring registered defaults; invalid when nothing is stored.
    QVariant persistentValue(const QString& key) const;

    // The stored value when it is of the asked kind, else the registered default when that is of
    // the kind, else absent.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> bytesValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;
    std::optional<QVariantMap> dictValue(const QString& key) const;

    // Stores the value and rewrites the file. An invalid QVariant removes the key. A value the
    // store cannot hold (another type, a NaN, an invalid date, also inside lists and maps) is
    // refused and nothing changes. When the file cannot be written the value is kept in memory
    // and the failure is returned.
    Result<void> setValue(const QString& key, const QVariant& value);
    Result<void> remove(const QString& key);

    // The typed reads and writes of the keys in SettingsKeys. find() is the typed read above for
    // T's kind; get() falls back to the key's default from the table.
    template <typename T>
    std::optional<T> find(const Setting<T>& key) const;
    template <typename T>
    T get(const Setting<T>& key) const {
        return find(key).value_or(key.defaultValue);
    }
    template <typename T>
    Result<void> set(const Setting<T>& key, const std::type_identity_t<T>& value) {
        return setValue(key.name, QVariant::fromValue<T>(value));
    }
    template <typename T>
    Result<void> remove(const Setting<T>& key) {
        return remove(key.name);
    }
    template <typename T>
    QVariant persistentValue(const Setting<T>& key) const {
        return persistentValue(key.name);
    }
    // The table's defaults of the keys registered at launch, for registerDefaults().
    static QVariantMap launchDefaults();

signals:
    // After a stored value changed (set to a different value, or removed).
    void valueChanged(const QString& key);

private:
    std::optional<QVariant> typed(const QString& key, int kind) const;
    void load();
    Result<void> writeLocked() const;

    QString filePath_;
    mutable QMutex mutex_;
    QHash<QString, QVariant> stored_;
    QHash<QString, QVariant> defaults_;
};

template <typename T>
std::optional<T> Settings::find(const Setting<T>& key) const {
    if constexpr (std::is_same_v<T, bool>) return boolValue(key.name);
    else if constexpr (std::is_same_v<T, qint64>) return intValue(key.name);
    else if constexpr (std::is_same_v<T, double>) return doubleValue(key.name);
    else if constexpr (std::is_same_v<T, QString>) return stringValue(key.name);
    else if constexpr (std::is_same_v<T, QByteArray>) return bytesValue(key.name);
    else if constexpr (std::is_same_v<T, QDateTime>) return dateValue(key.name);
    else if constexpr (std::is_same_v<T, QVariantList>) return arrayValue(key.name);
    else if constexpr (std::is_same_v<T, QVariantMap>) return dictValue(key.name);
    else static_assert(!sizeof(T), "a setting's kind is one the store holds");
}

// The signal of a StoredChoice (a class template cannot declare signals itself).
class StoredChoiceSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void settingsChanged();
};

// A choice kept in memory and stored under its key as it is made (the waveform effects' armed
// settings). T gives encoded() and a static decode() that is empty for bytes it cannot read.
// Off at start-up; GUI thread only.
template <typename T>
class StoredChoice : public StoredChoiceSignals {
public:
    // Into `store`, or the shared store when null.
    StoredChoice(Settings* store, const Setting<QByteArray>& key, QObject* parent)
        : StoredChoiceSignals(parent), store_(store ? *store : Settings::shared()), key_(key) {}

    const std::optional<T>& settings() const { return settings_; }
    // A present value is stored at once; absent only turns the choice off.
    void setSettings(std::optional<T> settings) {
        if (settings) (void)store_.set(key_, settings->encoded());
        if (settings_ == settings) return;
        settings_ = std::move(settings);
        emit settingsChanged();
    }
    // The stored settings, or nothing when absent or undecodable.
    std::optional<T> load() const {
        const auto bytes = store_.find(key_);
        return bytes ? T::decode(*bytes) : std::nullopt;
    }

private:
    Settings& store_;
    const Setting<QByteArray>& key_;
    std::optional<T> settings_;
};

} // namespace vessa
