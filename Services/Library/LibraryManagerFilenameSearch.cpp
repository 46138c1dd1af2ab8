// The rebuild of the file-name search index: fts_fileNameSearch refilled for the whole library in
// pages of 1000 assets (keyset pagination by id), the text columns of fts_audioAsset refreshed on
// the way, and the "filenameSearchRebuildRequired" flag cleared at the end.
#include "Services/Library/LibraryManager.h"

#include <map>

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/AssetStore.h"
#include "DataModels/FullTextStore.h"
#include "DataModels/TagStore.h"
#include "Extensions/StringTokenText.h"
#include "Services/Database/ConnectionPool.h"

namespace vessa {

namespace {

constexpr int64_t rebuildPageSize = 1000;
constexpr const char* rebuildFlagKey = "filenameSearchRebuildRequired";

// The sixteen token texts of one asset, in the column order of fts_audioAsset.
struct IndexEntry {
    int64_t id = 0;
    FullTextStore::Texts texts;
};

IndexEntry buildEntry(const FilenameSearchIndexRow& row, const QStringList& tags) {
    IndexEntry entry;
    entry.id = row.id;
    entry.texts[0] = formattedForFTS(row.fileName, true);
    const std::optional<QString>* fields[] = {&row.title, &row.artist, &row.genre, &row.comment, &row.albumTitle,
                                              &row.grouping, &row.additionalMetadataText, &row.ucsCatID,
                                              &row.ucsFxName, &row.ucsCreatorID, &row.ucsSourceID,
                                              &row.ucsUserCategory, &row.ucsVendorCategory, &row.ucsUserData};
    for (int i = 0; i < 14; ++i) entry.texts[i + 1] = *fields[i] ? formattedForFTS(**fields[i], false) : QString();
    QStringList tagTexts;
    for (const QString& tag : tags) tagTexts.push_back(formattedForFTS(tag, false));
    entry.texts[15] = tagTexts.join(u' ');
    return entry;
}

struct Page {
    std::vector<FilenameSearchIndexRow> rows;
    std::vector<QStringList> tags; // per row
};

Page readPage(Connection& db, int64_t afterId) {
    Page page;
    page.rows = AssetStore::textRowsAfter(db, afterId, rebuildPageSize);
    page.tags.resize(page.rows.size());
    if (page.rows.empty()) return page;
    std::map<int64_t, size_t> indexOf;
    for (size_t i = 0; i < page.rows.size(); ++i) indexOf[page.rows[i].id] = i;
    // One range query per page; the titles in the order the tags were attached.
    for (auto& [assetId, title] : TagLinkStore::titlesInRange(db, afterId, page.rows.back().id)) {
        const auto found = indexOf.find(assetId);
        if (found == indexOf.end()) continue;
        page.tags[found->second].push_back(std::move(title));
    }
    return page;
}

// Writes one page. Writers off the chain may have changed rows since the page was read: a row
// deleted since gets no full-text row, and a row whose text or tags changed is tokenised again
// from its current values, so the rebuild never writes back stale text.
void writePage(Connection& db, const Page& page, const std::vector<IndexEntry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        IndexEntry entry = entries[i];
        {
            const std::optional<FilenameSearchIndexRow> now = AssetStore::textRow(db, entry.id);
            if (!now) continue;
            const QStringList tagsNow = TagLinkStore::titlesOf(db, entry.id);
            if (*now != page.rows[i] || tagsNow != page.tags[i]) entry = buildEntry(*now, tagsNow);
        }
        FullTextStore::refreshRows(db, entry.id, entry.texts);
    }
}

} // namespace

QFuture<std::optional<int64_t>> LibraryManager::filenameSearchRebuildCount() {
    return QtConcurrent::run(trackWorker([this]() -> std::optional<int64_t> {
        auto read = pool().read([](Connection& db) -> std::optional<int64_t> {
            const int64_t count = AssetStore::count(db);
            const auto flag = FullTextStore::migrationFlag(db, rebuildFlagKey);
            if (!flag || *flag != u"1") return std::nullopt;
            return count;
        });
        if (!read) return std::nullopt;
        return *read;
    }));
}

QFuture<Result<void>> LibraryManager::rebuildFilenameSearchIndex() {
    // Raised before anything is awaited: a second call in the same turn returns here.
    if (migrationState_->isRunning()) return finishedFuture(Result<void>{});
    migrationState_->setIsRunning(true);
    migrationState_->setProcessedFileCount(0);

    auto done = std::make_shared<QPromise<Result<void>>>();
    done->start();
    const auto fail = [this, done](VessaError error) {
        migrationState_->setIsRunning(false);
        done->addResult(Result<void>(std::unexpected(std::move(error))));
        done->finish();
    };

    const QFuture<Result<int64_t>> counted = QtConcurrent::run(trackWorker([this] {
        return pool().read([](Connection& db) { return AssetStore::count(db); });
    }));
    whenFinished(QFuture<void>(counted), this, [this, done, counted, fail] {
        const Result<int64_t> total = counted.result();
        if (!total) return fail(total.error());
        migrationState_->setTotalFileCount(*total);
        const QString checkpoint = checkpointPath();
        const QFuture<Result<void>> work = QtConcurrent::run(trackWorker([this, checkpoint]() -> Result<void> {
            try {
                valueOrThrow(pool().write([](Connection& db) { FullTextStore::clearFileNameIndex(db); }));
                int64_t lastId = 0;
                while (true) {
                    // The rebuild flag stays set, so the next launch runs the rebuild again.
                    if (closing()) return std::unexpected(VessaError::cancelled());
                    const Page page = valueOrThrow(pool().read([lastId](Connection& db) { return readPage(db, lastId); }));
                    if (page.rows.empty()) break;
                    FilenameSearchMigrationCheckpoint::record(page.rows, checkpoint);
                    std::vector<IndexEntry> entries;
                    entries.reserve(page.rows.size());
                    for (size_t i = 0; i < page.rows.size(); ++i) entries.push_back(buildEntry(page.rows[i], page.tags[i]));
                    if (rebuildHookBetweenReadAndWrite) rebuildHookBetweenReadAndWrite();
                    valueOrThrow(pool().write([&](Connection& db) { writePage(db, page, entries); }));
                    const auto count = qint64(page.rows.size());
                    onGui([this, count] {
                        migrationState_->setProcessedFileCount(migrationState_->processedFileCount() + count);
                    });
                    lastId = page.rows.back().id;
                }
                valueOrThrow(pool().write([](Connection& db) { FullTextStore::clearMigrationFlag(db, rebuildFlagKey); }));
                return {};
            } catch (const VessaError& error) {
                return std::unexpected(VessaError(error));
            }
        }));
        whenFinished(QFuture<void>(work), this, [this, done, work, fail, checkpoint] {
            const Result<void> result = work.result();
            if (!result) return fail(result.error());
            FilenameSearchMigrationCheckpoint::clear(checkpoint);
            renewDatabaseChangedTrigger();
            migrationState_->setIsRunning(false);
            done->addResult(Result<void>{});
            done->finish();
        });
    });
    return done->future();
}

} // namespace vessa
