/*
 * Refills the file-name search index page by page on a worker, while the step changes and the
 * final outcome are handled back at the hub. The hub's method starts the job; run() counts the
 * assets, rebuild() clears the index and loops over the pages, and end() delivers the outcome
 * through a promise shared with the caller. A page is read, tokenised and written in separate
 * steps, so the write checks each row again before storing it. The index is cleared first and the
 * rebuild flag last, so an interrupted run still leaves the flag set.
 */
#include "Services/Library/FilenameRebuildJob.h"

#include <algorithm>
#include <climits>
#include <map>

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "DataModels/AssetStore.h"
#include "DataModels/FullTextStore.h"
#include "DataModels/TagStore.h"
#include "Extensions/StringTokenText.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Library/LibraryManager.h"

namespace vessa {

namespace {

constexpr int64_t rebuildPageSize = 1000;
constexpr const char* rebuildFlagKey = "filenameSearchRebuildRequired";

// The sixteen token texts of one asset, in the column order of fts_audioAsset.
struct IndexEntry {
    int64_t id = 0;
    FullTextStore::Texts texts;
};

// The order of `fields` is what ties each text to its column: slot 0 is the file name, fields[i]
// goes to slot i + 1, and the tags take slot 15. Genre, for example, is fields[2] and lands in
// texts[3]. A field without a value gives an empty text, so the slots after it do not shift.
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

// Rows must arrive in ascending id order, because the last row's id bounds the tag query here and
// is the cursor for the next page in rebuild().
Page readPage(Connection& db, int64_t afterId) {
    Page page;
    page.rows = AssetStore::textRowsAfter(db, afterId, rebuildPageSize);
    // Sized before the early return, so tags[i] belongs to rows[i] from the start and an untagged
    // asset keeps an empty list.
    page.tags.resize(page.rows.size());
    if (page.rows.empty()) return page;
    std::map<int64_t, size_t> indexOf;
    for (size_t i = 0; i < page.rows.size(); ++i) indexOf[page.rows[i].id] = i;
    // One range query per page; the titles in the order the tags were attached.
    for (auto& [assetId, title] : TagLinkStore::titlesInRange(db, afterId, page.rows.back().id)) {
        const auto found = indexOf.find(assetId);
        // An id in the range without a row on this page has no slot to fill, so its title is
        // dropped.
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
            // The tag lists are compared in order, so a mere reordering also causes a new
            // tokenising; it costs time but the stored text is still current.
            if (*now != page.rows[i] || tagsNow != page.tags[i]) entry = buildEntry(*now, tagsNow);
        }
        FullTextStore::refreshRows(db, entry.id, entry.texts);
    }
}

} // namespace

// No value means either that the flag is not "1" or that the read failed. An empty library with
// the flag set gives 0, which is a different answer.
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
    auto job = std::make_shared<FilenameRebuildJob>(*this);
    startJob(job);
    return job->result();
}

FilenameRebuildJob::FilenameRebuildJob(LibraryManager& hub)
    : LibraryJob(LibraryJobKind::filenameRebuild, hub), result_(std::make_shared<QPromise<Result<void>>>()) {
    // Started in the constructor, so result() hands out the future of a promise already under way,
    // whether or not run() has been called.
    result_->start();
}

// The running state follows the step alone, so the idle step set in end() is what lowers it. A
// negative total means "not known yet" and keeps the number shown before.
void FilenameRebuildJob::publish(const LibraryJobProgress& progress) {
    FilenameSearchMigrationState& state = *hub().filenameSearchMigrationState();
    state.setIsRunning(progress.step == LibraryJobStep::rebuildingFileNames);
    state.setProcessedFileCount(progress.done);
    if (progress.total >= 0) state.setTotalFileCount(progress.total);
}

QFuture<void> FilenameRebuildJob::run() {
    // The total stays as it was until the count is read.
    show(progressAt(LibraryJobStep::rebuildingFileNames, 0, -1));
    // The worker uses a bare `this`; `self`, held by the continuation below, keeps the job alive
    // until that has run.
    auto self = std::static_pointer_cast<FilenameRebuildJob>(shared_from_this());
    const QFuture<Result<int64_t>> counted = QtConcurrent::run(hub().trackWorker([this] {
        return pool().read([](Connection& db) { return AssetStore::count(db); });
    }));
    whenFinished(QFuture<void>(counted), &hub(), [self, counted] {
        const Result<int64_t> total = counted.result();
        // A failed count ends the job before the index is cleared, so the existing index stays
        // usable.
        if (!total) return self->end(std::unexpected(total.error()));
        self->rebuild(*total);
    });
    return QFuture<void>(result_->future());
}

void FilenameRebuildJob::rebuild(qint64 total) {
    // Progress counts are ints, so a larger total is capped: 3000000000 assets would show as
    // 2147483647. The loop itself does not depend on this number.
    update([total](LibraryJobProgress& p) { p.total = int(std::min<qint64>(total, INT_MAX)); });
    // The path is taken once, so the worker's records and the clearing at the end use the same
    // file.
    checkpoint_ = hub().checkpointPath();
    const QFuture<Result<void>> work = QtConcurrent::run(hub().trackWorker([this, checkpoint = checkpoint_]() -> Result<void> {
        try {
            // From here until the last page is written, the index holds only the pages done so
            // far.
            valueOrThrow(pool().write([](Connection& db) { FullTextStore::clearFileNameIndex(db); }));
            int64_t lastId = 0;
            while (true) {
                // The rebuild flag stays set, so the next launch runs the rebuild again.
                if (hub().closing()) return std::unexpected(VessaError::cancelled());
                const Page page = valueOrThrow(pool().read([lastId](Connection& db) { return readPage(db, lastId); }));
                // The empty page is the end marker: 2500 assets give pages of 1000, 1000 and 500,
                // then one empty read.
                if (page.rows.empty()) break;
                FilenameSearchMigrationCheckpoint::record(page.rows, checkpoint);
                std::vector<IndexEntry> entries;
                entries.reserve(page.rows.size());
                for (size_t i = 0; i < page.rows.size(); ++i) entries.push_back(buildEntry(page.rows[i], page.tags[i]));
                // Runs in the gap where other writers can change rows, the case that writePage()
                // checks for.
                if (hub().rebuildHookBetweenReadAndWrite) hub().rebuildHookBetweenReadAndWrite();
                valueOrThrow(pool().write([&](Connection& db) { writePage(db, page, entries); }));
                const auto count = int(page.rows.size());
                // Counts the rows read, including those writePage() skips as deleted, so the sum
                // can differ from the total counted earlier.
                post([count](LibraryJobProgress& p) { p.done += count; });
                lastId = page.rows.back().id;
            }
            // Reached only after the empty page; a stop or an error leaves the loop before it.
            valueOrThrow(pool().write([](Connection& db) { FullTextStore::clearMigrationFlag(db, rebuildFlagKey); }));
            return {};
        } catch (const VessaError& error) {
            return std::unexpected(VessaError(error));
        }
    }));
    auto self = std::static_pointer_cast<FilenameRebuildJob>(shared_from_this());
    whenFinished(QFuture<void>(work), &hub(), [self, work] {
        const Result<void> outcome = work.result();
        // After a stop or a failure the checkpoint file stays, with the last batch recorded.
        if (outcome) {
            FilenameSearchMigrationCheckpoint::clear(self->checkpoint_);
            self->hub().renewDatabaseChangedTrigger();
        }
        self->end(outcome);
    });
}

void FilenameRebuildJob::end(Result<void> outcome) {
    // The caller of the rebuild shows its failure; the job keeps it as its state.
    if (!outcome) fail(outcome.error());
    // The step goes idle before the promise finishes, so a caller reacting to the outcome does not
    // find the job still at its rebuilding step.
    update([](LibraryJobProgress& p) { p.step = LibraryJobStep::idle; });
    result_->addResult(std::move(outcome));
    result_->finish();
}

} // namespace vessa
