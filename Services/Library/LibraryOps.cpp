/*
 * Building blocks for changing and reading the library: checking names, renaming files, reading
 * stored chunk vectors and writing batches to the database. The functions keep no state; the
 * database ones work on the connection or pool the caller hands in. Batch writing is the most
 * involved part: it tries one plain transaction, then one with a savepoint per item, then a
 * transaction per item, so a callback passed to it can run up to three times for the same item.
 */
#include "Services/Library/LibraryOps.h"

#include <cstring>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QUuid>
#include <QStringList>

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/ChunkStore.h"
#include "DataModels/FolderStore.h"
#include "DataModels/RecordCoding.h"
#include "DataModels/TagStore.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/FileOps.h"
#include "Services/Database/Connection.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa::LibraryOps {

QString unexpectedError(const std::string& description) {
    return QCoreApplication::translate("LibraryManager", "An unexpected error occurred: ") + QString::fromStdString(description);
}

// The order decides which message is shown: "." and ".." also begin with a point, so they are
// caught before that test. The length is counted in UTF-8 bytes, not characters: 128 letters that
// take two bytes each make 256 bytes and are refused.
std::optional<QString> refusalOfName(const QString& name) {
    const auto tr = [](const char* text) { return QCoreApplication::translate("LibraryManager", text); };
    if (name.isEmpty() || name == u"." || name == u"..") return tr("The name is empty or not a valid name.");
    if (name.startsWith(u'.')) return tr("A name may not begin with a point (the item would be hidden).");
    for (const QChar c : name)
        if (c == u'/' || c.category() == QChar::Other_Control) return tr("A name may not contain “/” or control characters.");
    if (name.toUtf8().size() > 255) return tr("The name is longer than 255 bytes.");
    return std::nullopt;
}

// Equal strings give false, so renaming a file to its present name takes the plain move in
// renameFile. The whole paths are compared, folders included.
bool differInCaseOnly(const QString& a, const QString& b) { return a != b && a.toLower() == b.toLower(); }

Result<void> renameFile(const QString& from, const QString& to) {
    if (!differInCaseOnly(from, to)) return FileOps::moveFile(from, to);
    // The temporary name lies in the file's own folder, so the extra step does not carry the file
    // to another volume.
    const QString temporary = QFileInfo(from).absolutePath() + QStringLiteral("/.") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".rename-tmp");
    if (auto first = FileOps::moveFile(from, temporary); !first) return first;
    auto second = FileOps::moveFile(temporary, to);
    // The caller gets the error of the second move even when the file is back in place. If moving
    // back fails too, that is only logged and the file stays under its temporary name.
    if (!second) {
        if (auto back = FileOps::moveFile(temporary, from); !back)
            diag::failure("Cannot move \"" + QFileInfo(temporary).fileName().toStdString() + "\" back to \"" +
                          QFileInfo(from).fileName().toStdString() + "\": " + back.error().description());
    }
    return second;
}

std::optional<int64_t> localFolderOfAsset(Connection& db, int64_t assetId) {
    return FolderStore::localFolderOfAsset(db, assetId);
}

Embeddings readChunkVectors(Connection& db, int64_t assetId) {
    constexpr int vectorBytes = int(Embeddings::kDimension * sizeof(float));
    Embeddings vectors;
    vectors.cols = Embeddings::kDimension;
    for (const std::optional<QByteArray>& stored : ChunkStore::vectorsOf(db, assetId)) {
        // A NULL in the database becomes an empty array, which then fails the size test as 0 bytes
        // and is skipped like any other wrong size.
        const QByteArray blob = stored.value_or(QByteArray());
        if (int(blob.size()) != vectorBytes) {
            diag::warning("Asset " + std::to_string(assetId) + ": a stored vector of " + std::to_string(blob.size()) +
                          " bytes is not 1024 floats; it is left out");
            continue;
        }
        // The space is added before data() is taken, because growing may move the buffer. With two
        // rows kept, values grows from 2048 to 3072 floats and the copy starts at float 2048; rows
        // is raised last since it gives that offset.
        vectors.values.resize(vectors.values.size() + Embeddings::kDimension);
        std::memcpy(vectors.values.data() + vectors.rows * Embeddings::kDimension, blob.constData(), size_t(blob.size()));
        ++vectors.rows;
    }
    return vectors;
}

QStringList tagTitles(Connection& db, int64_t assetId) {
    return TagLinkStore::titlesOf(db, assetId);
}

std::vector<std::optional<Result<void>>> writeEach(ConnectionPool& pool, size_t count,
                                                   const std::function<void(Connection&, size_t)>& write,
                                                   bool stopAtFailure) {
    std::vector<std::optional<Result<void>>> outcomes(count);
    if (count == 0) return outcomes;
    // Optimistically without savepoints first: two statements per item, and a full-text flush at
    // each savepoint, cost a batch about a tenth. When anything fails, nothing of this attempt is
    // kept and the items are written again as below, so the outcomes are the same.
    if (pool.write([&](Connection& db) {
            for (size_t i = 0; i < count; ++i) write(db, i);
        })) {
        outcomes.assign(count, Result<void>());
        return outcomes;
    }
    auto together = pool.write([&](Connection& db) {
        for (size_t i = 0; i < count; ++i) {
            db.execute("SAVEPOINT item");
            try {
                // Success is recorded only after RELEASE has gone through, so an error there
                // counts as the item's failure as well.
                write(db, i);
                db.execute("RELEASE item");
                outcomes[i] = Result<void>();
            } catch (const VessaException& error) {
                // Some errors end the whole transaction; then nothing of it can be kept.
                if (!db.isInTransaction()) throw;
                // ROLLBACK TO undoes the item's changes but leaves the savepoint open; RELEASE
                // then removes it, so that savepoints do not pile up over the loop.
                db.execute("ROLLBACK TO item");
                db.execute("RELEASE item");
                outcomes[i] = std::unexpected(static_cast<const VessaError&>(error));
                // Returning normally lets the transaction commit, so the earlier items are kept.
                // With five items and a failure at index 2, outcomes 0 and 1 are successes, 2 is
                // the error, and 3 and 4 stay empty.
                if (stopAtFailure) return;
            }
        }
    });
    if (together) return outcomes;
    // The outcomes noted so far describe writes that were not committed, so they are dropped
    // before the items are written one by one.
    outcomes.assign(count, std::nullopt);
    for (size_t i = 0; i < count; ++i) {
        outcomes[i] = pool.write([&](Connection& db) { write(db, i); });
        if (!*outcomes[i] && stopAtFailure) break;
    }
    return outcomes;
}

std::string thirtyDaysAgo() { return databaseDateText(QDateTime::currentDateTimeUtc().addDays(-30)); }

} // namespace vessa::LibraryOps
