// The semantic matrix: one text-tower vector per CatID, read lazily from the model folders and
// published as one immutable snapshot, and its calculation from the catalogue.
#include "Services/Metadata/UCSManager.h"

#include "Extensions/Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace vessa {

namespace {

// Vectors move between memory and the matrix file as raw bytes in both directions, with no byte
// swapping, so a big-endian build is refused here.
static_assert(std::endian::native == std::endian::little, "ucs_matrix.bin holds little-endian floats");

// The limit is inclusive: a map of exactly 16,777,216 bytes is still read.
constexpr qint64 kMaxMapBytes = 16LL * 1024 * 1024;
// Prompts per call to the text tower: bounded memory, and a failure stops the run early.
constexpr std::size_t kPromptBatch = 64;

// Keeps the array order, because the position of a CatID names its matrix row. Duplicates and
// empty strings pass through, and an empty array counts as success here; readMatrix is what
// rejects it.
Result<QStringList> readMap(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(VessaError::io("Cannot read " + path.toStdString() + ": " + file.errorString().toStdString()));
    // Checked before readAll, so an oversized file is never pulled into memory.
    if (file.size() > kMaxMapBytes)
        return std::unexpected(VessaError::decode("The UCS map " + path.toStdString() + " is too large."));
    const QByteArray data = file.readAll();
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(data.begin(), data.end());
    } catch (const nlohmann::ordered_json::exception& e) {
        return std::unexpected(VessaError::decode("The UCS map is not valid JSON (" + std::string(e.what()) + ")."));
    }
    if (!document.is_array()) return std::unexpected(VessaError::decode("The UCS map is not a JSON array."));
    QStringList catIDs;
    for (const nlohmann::ordered_json& value : document) {
        if (!value.is_string()) return std::unexpected(VessaError::decode("The UCS map holds a value that is not a string."));
        // get_ref throws on a type mismatch and this loop is outside the try block, so the
        // is_string test has to come first.
        catIDs.append(QString::fromStdString(value.get_ref<const std::string&>()));
    }
    return catIDs;
}

// QSaveFile writes to a temporary file and replaces the target only in commit. A failed open or
// short write skips the commit, which leaves an existing file at the path as it was.
Result<void> writeAtomically(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return std::unexpected(VessaError::io("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString()));
    return {};
}

} // namespace

// The first folder holding both files wins. A folder with just one of them is skipped, so a map is
// never paired with a matrix from another folder. The sizes and times taken here also let
// loadUCSMatrix recognise a pair that has already failed.
std::optional<UCSManager::MatrixFileState> UCSManager::locateMatrixFiles() const {
    for (const QString& directory : locations_.modelDirectories) {
        const QFileInfo map(QDir(directory).filePath(QStringLiteral("ucs_map.json")));
        const QFileInfo matrix(QDir(directory).filePath(QStringLiteral("ucs_matrix.bin")));
        if (!map.isFile() || !matrix.isFile()) continue;
        return MatrixFileState{map.absoluteFilePath(), matrix.absoluteFilePath(), map.size(), matrix.size(),
                               map.lastModified(), matrix.lastModified()};
    }
    return std::nullopt;
}

// Builds and checks a complete matrix without touching the shared state; loadUCSMatrix publishes
// the result.
Result<std::shared_ptr<const UCSMatrix>> UCSManager::readMatrix(const MatrixFileState& files) const {
    auto catIDs = readMap(files.mapPath);
    if (!catIDs) return std::unexpected(catIDs.error());
    // With 2 CatIDs and N columns, 2N floats are expected. A file of 8N + 3 bytes passes, since
    // the division by 4 drops the remainder, while 8N - 1 bytes gives 2N - 1 and fails.
    const qint64 expectedFloats = static_cast<qint64>(catIDs->size()) * static_cast<qint64>(kMatrixColumns);
    // A trailing partial float is ignored; everything else must match before a byte is read.
    if (catIDs->isEmpty() || files.matrixSize / 4 != expectedFloats)
        return std::unexpected(VessaError::invalidArgument(
            "The cached UCS matrix dimensions do not match: " + std::to_string(files.matrixSize / 4) + " floats for " +
            std::to_string(catIDs->size()) + " CatIDs of " + std::to_string(kMatrixColumns) + " floats each."));

    auto matrix = std::make_shared<UCSMatrix>();
    matrix->values.resize(static_cast<std::size_t>(expectedFloats));
    QFile file(files.matrixPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(VessaError::io("Cannot read " + files.matrixPath.toStdString() + ": " +
                                              file.errorString().toStdString()));
    const qint64 bytes = expectedFloats * 4;
    // The size was taken when the files were located, so the file may have shrunk since; a short
    // read is an error, not a partly filled matrix.
    if (file.read(reinterpret_cast<char*>(matrix->values.data()), bytes) != bytes)
        return std::unexpected(VessaError::io("The UCS matrix " + files.matrixPath.toStdString() + " was cut short."));
    // A single NaN or infinity would carry into sums computed from its row, so one bad value
    // rejects the whole matrix.
    for (float value : matrix->values)
        if (!std::isfinite(value))
            return std::unexpected(VessaError::decode("The UCS matrix holds a value that is not a finite number."));
    matrix->catIDs = std::move(*catIDs);
    return std::shared_ptr<const UCSMatrix>(std::move(matrix));
}

// Returns true exactly when a matrix is held on return. The mutex stays locked while the files are
// read, so concurrent callers wait for one load and then share its result.
bool UCSManager::loadUCSMatrix() const {
    std::lock_guard lock(matrixMutex_);
    // Once loaded, changed files on disk go unnoticed until reloadUCSMatrix clears the snapshot.
    if (matrix_) return true;
    const std::optional<MatrixFileState> files = locateMatrixFiles();
    if (!files) {
        // std::exchange sets the flag and returns its old value, so the warning appears on the
        // first miss and again only after reloadUCSMatrix resets it.
        if (!std::exchange(warnedMatrixMissing_, true))
            diag::warning("The UCS semantic matrix is not installed: audio-based UCS inference is off");
        return false;
    }
    // A failed pair of files is not read again until one of them changes.
    if (failedFiles_ && *failedFiles_ == *files) return false;
    auto loaded = readMatrix(*files);
    if (!loaded) {
        failedFiles_ = files;
        const std::string& description = loaded.error().description();
        // invalidArgument marks a dimension mismatch in readMatrix, which is logged as a warning;
        // unreadable or malformed files are logged as failures.
        if (loaded.error().is(VessaError::Kind::invalidArgument)) diag::warning(description);
        else diag::failure("Reading the UCS cache failed: " + description);
        // One alert per process: a batch of thousands of assets must not raise it again and again.
        if (!std::exchange(alertedMatrixFailure_, true) && alertSink_)
            alertSink_(QStringLiteral("Failed to Load UCS"),
                       QStringLiteral("An unexpected error occurred: ") + QString::fromStdString(description));
        return false;
    }
    // Reached only with a fully checked matrix, so readers never see a partial one.
    matrix_ = std::move(*loaded);
    failedFiles_.reset();
    diag::info("⚡️ Loaded " + std::to_string(matrix_->rows()) + " semantic-matrix rows from the local cache");
    return true;
}

// Does not load anything: the result is null until loadUCSMatrix has succeeded. The returned
// pointer keeps its snapshot alive even if reloadUCSMatrix drops the shared one.
std::shared_ptr<const UCSMatrix> UCSManager::matrix() const {
    std::lock_guard lock(matrixMutex_);
    return matrix_;
}

// Category "DOORS", subcategory "WOOD" and explanation " Hinged panels. " give "The sound of wood
// doors. Hinged panels." A missing or blank explanation adds nothing, not even a space.
std::string UCSManager::matrixPrompt(const UCSCategory& row) {
    QString prompt = QStringLiteral("The sound of ") + lowerCased(row.subCategory) + u' ' + lowerCased(row.category) + u'.';
    if (row.explanations && !row.explanations->trimmed().isEmpty()) prompt += u' ' + row.explanations->trimmed();
    return prompt.toStdString();
}

// Only forgets the state; the next loadUCSMatrix does the reading. The alert flag is left set, so
// a later failure is logged without a second alert.
void UCSManager::reloadUCSMatrix() const {
    std::lock_guard lock(matrixMutex_);
    matrix_.reset();
    failedFiles_.reset();
    warnedMatrixMissing_ = false;
}

// Nothing is written until every batch has succeeded, so an error or a stop during embedding
// leaves existing files untouched. The snapshot in memory is not replaced: using the new files
// takes reloadUCSMatrix, then loadUCSMatrix.
Result<void> UCSManager::calculateUCSMatrix(TextEmbedder& embedder, const QString& outDir,
                                            const MatrixProgress& progress) const {
    if (rows_.empty()) return std::unexpected(VessaError::notFound("The UCS catalogue is not loaded."));
    // Prompts go to the tower longest first: a batch is padded to its longest prompt, so batches
    // of like lengths skip about 40% of the work of the catalogue's order, and the first batches
    // are the slowest, so the pace seen early never promises too much. Rows are put back in
    // catalogue order.
    std::vector<std::string> allPrompts;
    allPrompts.reserve(rows_.size());
    for (const UCSCategory& row : rows_) allPrompts.push_back(matrixPrompt(row));
    // order[k] is the catalogue index of the k-th prompt to send. Prompt sizes 20, 50 and 35 give
    // the order 1, 2, 0.
    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return allPrompts[a].size() > allPrompts[b].size(); });

    std::vector<float> values(rows_.size() * kMatrixColumns);
    for (std::size_t start = 0; start < order.size(); start += kPromptBatch) {
        // The last batch may be smaller: 130 rows make batches of 64, 64 and 2.
        const std::size_t end = std::min(order.size(), start + kPromptBatch);
        std::vector<std::string> prompts;
        for (std::size_t i = start; i < end; ++i) prompts.push_back(allPrompts[order[i]]);
        auto batch = embedder.computeTextEmbeds(prompts, false, std::nullopt);
        if (!batch) return std::unexpected(batch.error());
        // The shape must be proved before the copy below, which reads kMatrixColumns floats for
        // each prompt sent.
        if (!batch->isModelShaped() || batch->rows != prompts.size())
            return std::unexpected(VessaError::decode("The text tower returned " + std::to_string(batch->rows) + " × " +
                                                      std::to_string(batch->cols) + " values for " +
                                                      std::to_string(prompts.size()) + " prompts."));
        for (float value : batch->values)
            if (!std::isfinite(value))
                return std::unexpected(VessaError::decode("The text tower returned a value that is not a finite number."));
        // Undoes the sorting: if order[start] is 5, batch row 0 lands at values[5 *
        // kMatrixColumns].
        for (std::size_t i = start; i < end; ++i)
            std::copy_n(batch->row(i - start), kMatrixColumns, values.begin() + std::ptrdiff_t(order[i] * kMatrixColumns));
        // Reports finished prompts, not batches. A false return cancels even after the last batch,
        // before any file is written.
        if (progress && !progress(end, rows_.size()))
            return std::unexpected(VessaError(VessaError::Kind::cancelled, "The UCS matrix calculation was stopped."));
    }

    // Built from rows_ in catalogue order, the order the vectors were put back in, so entry i
    // names matrix row i.
    nlohmann::ordered_json map = nlohmann::ordered_json::array();
    for (const UCSCategory& row : rows_) map.push_back(row.catID.toStdString());
    if (!QDir().mkpath(outDir))
        return std::unexpected(VessaError::io("Cannot create the folder " + outDir.toStdString() + "."));
    const QDir dir(outDir);
    // The map goes last: a reader that finds a new map always finds its matrix.
    const QByteArray matrixBytes(reinterpret_cast<const char*>(values.data()),
                                 static_cast<qsizetype>(values.size() * sizeof(float)));
    if (auto written = writeAtomically(dir.filePath(QStringLiteral("ucs_matrix.bin")), matrixBytes); !written)
        return written;
    return writeAtomically(dir.filePath(QStringLiteral("ucs_map.json")), QByteArray::fromStdString(map.dump()));
}

} // namespace vessa
