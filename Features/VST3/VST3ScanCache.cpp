/*
 * Turns a LumbraResult into JSON text on disk and back. One key table serves both directions, so
 * what write() stores is what read() looks up. Reading checks the shape of each part before using
 * it and gives up at the first mismatch, so a caller gets a whole result or nothing. The object
 * keeps only the path, and each call opens the file afresh.
 */
#include "Features/VST3/VST3ScanCache.h"

#include "Extensions/VessaDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace vessa {

namespace {

using Json = nlohmann::json; // keys sorted, as the cache has always been written

// The order is a contract: effectFromJson fills VST3Effect by position and write() lists its
// members in this same order, so a new field goes in the same place in all three. A new key also
// makes older caches unreadable, because an entry lacking it is rejected.
constexpr const char* kEffectKeys[] = {"id", "classID", "name", "vendor", "bundlePath", "subCategories"};

// The type test must come first, since get_ref throws when the value is not a string.
std::optional<QString> textOf(const Json& object, const char* key) {
    const auto field = object.find(key);
    if (field == object.end() || !field->is_string()) return std::nullopt;
    return QString::fromStdString(field->get_ref<const std::string&>());
}

std::optional<VST3Effect> effectFromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    QStringList fields;
    for (const char* key : kEffectKeys) {
        const auto field = textOf(value, key);
        if (!field) return std::nullopt;
        fields << *field;
    }
    return VST3Effect{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

std::optional<VST3FailedBundle> failedFromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto bundlePath = textOf(value, "bundlePath");
    const auto reason = textOf(value, "reason");
    if (!bundlePath || !reason) return std::nullopt;
    return VST3FailedBundle{*bundlePath, *reason};
}

} // namespace

QString VST3ScanCache::defaultPath() {
    return QDir(VessaDirectory::cacheDirectory()).filePath(QStringLiteral("vst3-scan-cache.json"));
}

VST3ScanCache::VST3ScanCache(QString path) : path_(std::move(path)) {}

std::optional<LumbraResult> VST3ScanCache::read() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The last argument turns exceptions off: malformed or empty text gives a discarded value,
    // which the next check catches.
    const Json root = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    const auto effects = root.find("effects");
    const auto signature = textOf(root, "signature");
    const auto complete = root.find("complete");
    if (effects == root.end() || !effects->is_array() || !signature || complete == root.end() || !complete->is_boolean())
        return std::nullopt;
    LumbraResult result;
    for (const Json& entry : *effects) {
        auto effect = effectFromJson(entry);
        if (!effect) return std::nullopt;  // one bad entry makes the whole file suspect
        result.effects << *effect;
    }
    // Caches written before failed bundles were recorded have no such key: none failed then.
    if (const auto failed = root.find("failed"); failed != root.end()) {
        // Unlike an absent key, one that is present with the wrong type rejects the file.
        if (!failed->is_array()) return std::nullopt;
        for (const Json& entry : *failed) {
            auto bundle = failedFromJson(entry);
            if (!bundle) return std::nullopt;
            result.failed << *bundle;
        }
    }
    result.signature = *signature;
    result.complete = complete->get<bool>();
    return result;
}

void VST3ScanCache::write(const LumbraResult& result) const {
    Json effects = Json::array();
    for (const VST3Effect& e : result.effects) {
        const QStringList fields{e.id, e.classID, e.name, e.vendor, e.bundlePath, e.subCategories};
        Json object = Json::object();
        for (qsizetype i = 0; i < fields.size(); ++i) object[kEffectKeys[i]] = fields[i].toStdString();
        effects.push_back(std::move(object));
    }
    Json failed = Json::array();
    for (const VST3FailedBundle& bundle : result.failed)
        failed.push_back(Json{{"bundlePath", bundle.bundlePath.toStdString()}, {"reason", bundle.reason.toStdString()}});
    const Json root{{"effects", std::move(effects)},
                    {"signature", result.signature.toStdString()},
                    {"complete", result.complete},
                    {"failed", std::move(failed)}};
    // The result goes unchecked because a folder that could not be made shows up as a failed open
    // just below.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    // The replace handler substitutes a placeholder character for invalid UTF-8, where the default
    // handler would throw.
    file.write(QByteArray::fromStdString(root.dump(-1, ' ', false, Json::error_handler_t::replace)));
    // Only here does the new content take the place of the old file; after a failed write, commit
    // leaves the old one as it was.
    file.commit();
}

} // namespace vessa
