#include "Features/VST3/VST3ScanCache.h"

#include "Extensions/VessaDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace vessa {

namespace {

const QStringList kEffectKeys{QStringLiteral("id"),         QStringLiteral("classID"),
                              QStringLiteral("name"),       QStringLiteral("vendor"),
                              QStringLiteral("bundlePath"), QStringLiteral("subCategories")};

std::optional<VST3Effect> effectFromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    QStringList fields;
    for (const QString& key : kEffectKeys) {
        const QJsonValue field = object.value(key);
        if (!field.isString()) return std::nullopt;
        fields << field.toString();
    }
    return VST3Effect{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

std::optional<VST3FailedBundle> failedFromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue bundlePath = object.value(QStringLiteral("bundlePath"));
    const QJsonValue reason = object.value(QStringLiteral("reason"));
    if (!bundlePath.isString() || !reason.isString()) return std::nullopt;
    return VST3FailedBundle{bundlePath.toString(), reason.toString()};
}

} // namespace

QString VST3ScanCache::defaultPath() {
    return QDir(VessaDirectory::cacheDirectory()).filePath(QStringLiteral("vst3-scan-cache.json"));
}

VST3ScanCache::VST3ScanCache(QString path) : path_(std::move(path)) {}

std::optional<LumbraResult> VST3ScanCache::read() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue effects = root.value(QStringLiteral("effects"));
    const QJsonValue signature = root.value(QStringLiteral("signature"));
    const QJsonValue complete = root.value(QStringLiteral("complete"));
    if (!effects.isArray() || !signature.isString() || !complete.isBool()) return std::nullopt;
    LumbraResult result;
    for (const QJsonValue& entry : effects.toArray()) {
        auto effect = effectFromJson(entry);
        if (!effect) return std::nullopt;  // one bad entry makes the whole file suspect
        result.effects << *effect;
    }
    // Caches written before failed bundles were recorded have no such key: none failed then.
    const QJsonValue failed = root.value(QStringLiteral("failed"));
    if (!failed.isUndefined()) {
        if (!failed.isArray()) return std::nullopt;
        for (const QJsonValue& entry : failed.toArray()) {
            auto bundle = failedFromJson(entry);
            if (!bundle) return std::nullopt;
            result.failed << *bundle;
        }
    }
    result.signature = signature.toString();
    result.complete = complete.toBool();
    return result;
}

void VST3ScanCache::write(const LumbraResult& result) const {
    QJsonArray effects;
    for (const VST3Effect& e : result.effects) {
        const QStringList fields{e.id, e.classID, e.name, e.vendor, e.bundlePath, e.subCategories};
        QJsonObject object;
        for (qsizetype i = 0; i < kEffectKeys.size(); ++i) object.insert(kEffectKeys[i], fields[i]);
        effects.append(object);
    }
    QJsonObject root;
    root.insert(QStringLiteral("effects"), effects);
    root.insert(QStringLiteral("signature"), result.signature);
    root.insert(QStringLiteral("complete"), result.complete);
    QJsonArray failed;
    for (const VST3FailedBundle& bundle : result.failed)
        failed.append(QJsonObject{{QStringLiteral("bundlePath"), bundle.bundlePath}, {QStringLiteral("reason"), bundle.reason}});
    root.insert(QStringLiteral("failed"), failed);
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    file.commit();
}

} // namespace vessa
