/*
 * Decides whether the stored matrix pair still matches its inputs, and rebuilds it on request.
 * sourcesFor() lists the inputs, fingerprints() turns them into a JSON record, and isCurrent()
 * compares that record with the one saved beside the pair. build() takes the record, deletes the
 * saved one, has the pair written and saves the new record last, so a record on disk marks a
 * finished build.
 */
#include "Services/Library/UCSMatrixBuilder.h"

#include "Services/Glap/GlapModel.h"
#include "Services/Metadata/FileFingerprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vessa::UCSMatrixBuilder {

namespace {

// Decodes the raw path bytes as Qt decodes file names, the reverse of the encodeName() call in
// sourcesFor().
QString fromNative(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

} // namespace

std::vector<Source> sourcesFor(const std::function<std::optional<std::filesystem::path>(std::string_view)>& locate,
                               const UCSManager& ucs) {
    std::vector<Source> sources;
    for (std::string_view name : {GlapModel::textWeightsFileName, GlapModel::tokenizerFileName})
        sources.push_back({QString::fromUtf8(name.data(), qsizetype(name.size())), locate(name), true});
    const QString catalogue = ucs.locations().categoriesFile;
    // An unset catalogue path becomes no file instead of an empty path, so fingerprints() stops at
    // it as missing.
    sources.push_back({QFileInfo(catalogue).fileName(),
                       catalogue.isEmpty() ? std::nullopt
                                           : std::optional(std::filesystem::path(QFile::encodeName(catalogue).toStdString())),
                       false});
    return sources;
}

Result<nlohmann::json> fingerprints(const std::vector<Source>& sources) {
    nlohmann::json record = nlohmann::json::object();
    for (const Source& source : sources) {
        if (!source.file) {
            // The text tower's files missing is the model missing, said as everywhere else.
            if (!source.isModelFile)
                return std::unexpected(VessaError::notFound("The file " + source.name.toStdString() + " is missing."));
            return std::unexpected(VessaError::modelNotInstalled());
        }
        auto fingerprint = FileFingerprint::generate(*source.file);
        if (!fingerprint) return std::unexpected(fingerprint.error());
        const QFileInfo info(fromNative(*source.file));
        // The modification time counts too: a file saved again with the same bytes makes the pair
        // out of date, and so does a same-size change beyond the part that is hashed.
        record[source.name.toStdString()] = {{"fingerprint", *fingerprint},
                                             {"modified", info.lastModified().toMSecsSinceEpoch()}};
    }
    return record;
}

bool isCurrent(const QString& outDir, const nlohmann::json& fingerprints) {
    const QDir dir(outDir);
    if (!QFileInfo(dir.filePath(QStringLiteral("ucs_matrix.bin"))).isFile() ||
        !QFileInfo(dir.filePath(QStringLiteral("ucs_map.json"))).isFile())
        return false;
    QFile file(dir.filePath(QString::fromLatin1(sourcesFileName)));
    // The size limit is checked before readAll(), so an oversized file is not loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024) return false;
    const QByteArray bytes = file.readAll();
    // Parsing runs without exceptions: broken JSON gives a discarded value, which is not an object
    // and so reads as out of date.
    const nlohmann::json recorded = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return recorded.is_object() && recorded == fingerprints;
}

Result<void> build(const UCSManager& ucs, TextEmbedder& embedder, const QString& outDir,
                   const std::vector<Source>& sources, const UCSManager::MatrixProgress& progress) {
    // Taken before the run: weights replaced meanwhile make the record disagree, and the next
    // check builds again.
    auto record = fingerprints(sources);
    // Returning here leaves the old pair and its record untouched, as nothing has been removed
    // yet.
    if (!record) return std::unexpected(record.error());
    const QString path = QDir(outDir).filePath(QString::fromLatin1(sourcesFileName));
    // The old record goes first: a run cut short between the two matrix files must not leave a
    // new pair vouched for by the record of other weights.
    if (QFile::exists(path) && !QFile::remove(path))
        return std::unexpected(VessaError::io("Cannot replace " + path.toStdString() + "."));
    // After a failed or stopped run the old record is already gone, so isCurrent() says no until a
    // build completes.
    if (auto written = ucs.calculateUCSMatrix(embedder, outDir, progress); !written) return written;
    QSaveFile file(path);
    const std::string text = record->dump(4) + "\n";
    const QByteArray bytes = QByteArray::fromStdString(text);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return std::unexpected(VessaError::io("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString()));
    return {};
}

} // namespace vessa::UCSMatrixBuilder
