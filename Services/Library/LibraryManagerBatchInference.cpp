// Batch inference over a sidebar scope, as jobs of the library chain: UCS fields for assets that
// have none (from their chunk vectors, bext chunk, folder path and name), and the user's tags
// (by the words of the file name, and by the best cosine of any chunk against either text
// vector of a tag). One read and at most one write per target; the full-text rows follow every
// write, so the inferred values are found by text search at once.
#include "Services/Library/LibraryManager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include <malloc.h>
#include <omp.h>

#include <Eigen/Core>
#include <QFile>
#include <QSet>

#include "DataModels/AssetStore.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/Folder.h"
#include "DataModels/FolderStore.h"
#include "DataModels/TagStore.h"
#include "Extensions/Diagnostics.h"
#include "Extensions/StringTokenText.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Helper/Notifications.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Helper/ToastManager.h"
#include "Services/Library/LibraryOps.h"
#include "Services/Metadata/MetadataFileWriter.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Preprocess/AppModelFiles.h"

namespace vessa {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// A score must be strictly above this to make a tag a candidate; a tag scoring exactly 0.118 is
// left out.
constexpr float tagThreshold = 0.118f;
// Caps how many tags the vector scores may propose for one asset. Tags found through the file name
// are not counted against it.
constexpr size_t soundRuleLimit = 5;
// Assets whose new links share one write transaction, and assets scored together.
constexpr size_t tagWriteBatch = 256;
// Also the span between two checks for closing, so a block that has started is always examined to
// its end.
constexpr size_t tagInferenceBlock = 64;

// The seven UCS columns and the full-text rows, in one write: a whole-row write could undo an
// edit made since the read.
void writeUCSFields(Connection& db, const AudioAsset& asset) {
    // The asset must carry an id, since it is dereferenced below. The row is then fetched again on
    // the same connection, so the full-text rows are built from what the table holds now and not
    // from the copy in memory. If the row is gone, the text rows are left alone.
    AssetStore::setUCSFields(db, asset);
    if (auto current = AssetStore::fetchOne(db, *asset.id))
        LibraryManager::syncFTS(*current, LibraryOps::tagTitles(db, *asset.id), db);
}

// The new tag links of one asset, then its full-text rows with every title it now carries.
void writeTagLinks(Connection& db, int64_t assetId, const std::vector<int64_t>& tagIds) {
    // The caller passes only tags that the asset did not have when it was read.
    for (const int64_t tagId : tagIds) {
        AudioAssetTag link{assetId, tagId};
        TagLinkStore::insert(db, link);
    }
    // This has to follow the inserts, because titlesOf reads the links back and would otherwise
    // miss the new titles.
    if (auto asset = AssetStore::fetchOne(db, assetId)) LibraryManager::syncFTS(*asset, TagLinkStore::titlesOf(db, assetId), db);
}

// Keeps this thread's matrix products on this thread while it lives. Eigen spreads a product
// over OpenMP threads that wait for each other by spinning: on a busy machine the waits cost far
// more than the products. Only the calling thread's setting changes, and it is restored.
class SerialMatrixProducts {
public:
    SerialMatrixProducts() : previous_(omp_get_max_threads()) { omp_set_num_threads(1); }
    ~SerialMatrixProducts() { omp_set_num_threads(previous_); }
    // A copy would restore the thread count a second time, possibly while another instance still
    // relies on the value of 1.
    SerialMatrixProducts(const SerialMatrixProducts&) = delete;
    SerialMatrixProducts& operator=(const SerialMatrixProducts&) = delete;

private:
    int previous_;
};

// The folder names from the root down to the folder, joined with "/"; a missing row ends it.
QString folderPath(const std::unordered_map<int64_t, Folder>& folders, int64_t folderId) {
    // Climbs from the folder to its root and prepends each name. With folder 7 "Rain" under folder
    // 3 "Weather", which has no parent, the names grow from "Rain" to "Weather", "Rain" and the
    // result is "Weather/Rain". An id that is not in the map gives an empty string.
    QStringList names;
    std::optional<int64_t> current = folderId;
    QSet<int64_t> seen;
    // The set of visited ids ends the climb if parent links form a loop: 3 to 5 and back to 3
    // yields two names instead of running forever.
    while (current && !seen.contains(*current)) {
        seen.insert(*current);
        const auto found = folders.find(*current);
        if (found == folders.end()) break;
        names.prepend(found->second.name);
        current = found->second.parentId;
    }
    return names.join(u'/');
}

// Tag titles and file names both pass through here, so they are cut and lower-cased alike and can
// be compared word by word. Order and repeats are lost, and text without any words gives an empty
// set.
QSet<QString> words(const QString& text) {
    const QStringList pieces = formattedForFTS(text, false).toLower().split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(pieces.begin(), pieces.end());
}

} // namespace

// Closes both batch actions and undoes the indexing flag and task name they set before their
// second worker. It must run even when nothing was updated, or the progress display would stay on.
// An empty toast text shows no toast, and an empty id list posts no notification.
void LibraryManager::finishBatchInference(const QList<qint64>& updatedIds, const QString& toast) {
    setIsIndexing(false);
    progressState_->setCurrentTaskName(QString());
    renewDatabaseChangedTrigger();
    notifyFolderTreeChanged();
    if (!toast.isEmpty()) ToastManager::shared().show(toast, 3);
    if (!updatedIds.isEmpty()) Notifications::shared().postAudioAssetsUpdated(updatedIds);
    // In place of releasing the model library's cached buffers: hand freed heap back.
    ::malloc_trim(0);
}

// Returns true only when it has shown the alert, which tells the caller to leave out its own
// "nothing found" toast.
bool LibraryManager::reportMissingSoundModel() {
    // If no probe has been set, the model counts as present and no alert appears.
    if (!seams_.isSoundModelInstalled || seams_.isSoundModelInstalled()) return false;
    // Without the model no file gains the vectors these actions read, so "nothing found" would
    // hide the reason.
    showSystemAlert(soundModelNotInstalledTitle(), AlertStyle::informational, soundModelNotInstalledMessage());
    return true;
}

// Queues a job with two worker stages. The first selects the targets and loads the folders; the
// second reads, infers and writes one asset at a time. The scope is captured by value and resolved
// to assets only when the chain runs the job, so changes made by earlier jobs are taken into
// account.
QFuture<void> LibraryManager::batchAutoInferUCS(SidebarNavigation scope) {
    auto job = [this, scope]() -> QFuture<void> {
        struct Target {
            int64_t id;
            int64_t folderId;
        };
        struct Selection {
            std::vector<Target> targets;
            std::unordered_map<int64_t, Folder> folders;
        };
        // The continuation starts the second stage and returns its future, so flatten is needed to
        // give the chain one future that covers both stages.
        return LibraryOps::flatten(this, LibraryOps::offGuiThen(
            this,
            trackWorker([this, scope] {
                Selection selection;
                auto targets = pool().read([&](Connection& db) {
                    std::vector<Target> found;
                    for (const auto& [id, folderId] : AssetStore::ucsInferenceTargets(db, scope.toScope(), LibraryOps::thirtyDaysAgo()))
                        found.push_back(Target{id, folderId});
                    return found;
                });
                if (!targets) diag::failure("Selecting assets for UCS inference failed: " + targets.error().description());
                else selection.targets = std::move(*targets);
                if (selection.targets.empty()) return selection;
                // Loaded once for the whole job, and only when there are targets, so that building
                // each asset's folder path needs no further queries. If this read fails the map
                // stays empty and the inference goes on with an empty path.
                auto folders = pool().read([](Connection& db) { return FolderStore::fetchAll(db); });
                if (folders)
                    for (Folder& folder : *folders)
                        if (folder.id) selection.folders.emplace(*folder.id, std::move(folder));
                return selection;
            }),
            [this](Selection& selection) -> QFuture<void> {
                // Returns before the indexing flag is set, so finishBatchInference is not needed
                // on this path.
                if (selection.targets.empty()) {
                    diag::info("ℹ️ No audio in the current view needs UCS inference");
                    if (!reportMissingSoundModel())
                        ToastManager::shared().show(tr("Classification Complete: No updates needed"), 3);
                    return finishedFuture();
                }
                // Set before the worker starts, and reset by finishBatchInference once it has
                // ended.
                setIsIndexing(true);
                progressState_->setCurrentTaskName(taskText(progressAt(LibraryJobStep::inferringUCS)));
                progressState_->setTotalFileCount(int(selection.targets.size()));
                progressState_->setIndexedFileCount(0);
                return LibraryOps::offGuiThen(
                    this,
                    trackWorker([this, selection = std::move(selection)] {
                        QList<qint64> updated;
                        const int total = int(selection.targets.size());
                        // Closing is checked before each asset, so an asset already begun is still
                        // read, inferred and written.
                        for (int i = 0; i < total && !closing(); ++i) {
                            const Target& target = selection.targets[size_t(i)];
                            const QString context = folderPath(selection.folders, target.folderId);
                            struct Read {
                                std::optional<AudioAsset> asset;
                                Embeddings vectors;
                                std::optional<UCSParsedResult> bext;
                            };
                            // The asset is fetched afresh here because it may have changed or
                            // vanished since the selection. A missing row leaves the optional
                            // empty, and the target is then passed over without an error.
                            auto read = pool().read([&](Connection& db) {
                                Read r;
                                r.asset = AssetStore::fetchOne(db, target.id);
                                r.vectors = LibraryOps::readChunkVectors(db, target.id);
                                // The audio file itself is opened only if the row exists and its
                                // folder resolves to a path. Otherwise the bext result stays empty
                                // and the chunk vectors alone decide.
                                if (r.asset)
                                    if (const auto url = resolvePhysicalURL(target.folderId, db))
                                        r.bext = MetadataFileWriter::readUCSFromBEXT(std::filesystem::path(
                                            QFile::encodeName(url->url + u'/' + r.asset->fileName).toStdString()));
                                return r;
                            });
                            if (!read)
                                diag::failure("Batch inference failed (AssetID: " + std::to_string(target.id) +
                                              "): " + read.error().description());
                            else if (read->asset) {
                                AudioAsset& asset = *read->asset;
                                bool changed = false;
                                // With at least one chunk vector, autofillUCS gets the vectors,
                                // the folder path and the bext result together. Without vectors
                                // only a parsed bext chunk can fill the fields, and an asset with
                                // neither stays unchanged.
                                if (read->vectors.rows >= 1)
                                    changed = UCSManager::shared().autofillUCS(asset, context, false, &read->vectors,
                                                                               read->bext, false);
                                else if (read->bext)
                                    changed = UCSManager::applyParsed(*read->bext, asset);
                                // An unchanged asset costs no write and is not reported as
                                // updated.
                                if (changed) {
                                    auto written = pool().write([&](Connection& db) { writeUCSFields(db, asset); });
                                    // The id is noted only after the write succeeded, so the
                                    // notification and the count in the toast cover stored changes
                                    // only. A failed write is logged and the loop goes on.
                                    if (written) updated.push_back(target.id);
                                    else
                                        diag::failure("Batch inference failed (AssetID: " + std::to_string(target.id) +
                                                      "): " + written.error().description());
                                }
                            }
                            const int k = i + 1;
                            // Reports every fifth asset and the last one: a total of 12 gives 5,
                            // 10 and 12. The count is captured by value because the lambda may run
                            // after the loop has moved on.
                            if (k == total || k % 5 == 0) onGui([this, k] { progressState_->setIndexedFileCount(k); });
                        }
                        diag::success("Batch UCS inference finished: " + std::to_string(total) + " examined, " +
                                      std::to_string(updated.size()) + " completed by AI");
                        return updated;
                    }),
                    [this](const QList<qint64>& updated) {
                        // The model is checked only when nothing was updated. If its alert was
                        // shown, the toast text is left empty so the user gets one message, but
                        // the progress state is still reset.
                        if (updated.isEmpty() && reportMissingSoundModel()) finishBatchInference(updated, QString());
                        else
                            finishBatchInference(updated, updated.isEmpty()
                                                              ? tr("Classification Complete: No updates needed")
                                                              : (updated.size() == 1 ? tr("Classification Complete: Updated %n file", nullptr, 1)
                                                                                     : tr("Classification Complete: Updated %n files", nullptr, int(updated.size()))));
                    });
            }));
    };
    return jobChain_->enqueue(std::move(job));
}

// Queues a job with two worker stages. The first turns the tags into matrices and word sets and
// selects the targets; the second matches the targets block by block and writes the new links in
// batches. A tag can match by name, by vector or by both, and links are only added, never removed.
QFuture<void> LibraryManager::batchAutoInferTags(SidebarNavigation scope) {
    auto job = [this, scope]() -> QFuture<void> {
        struct Target {
            int64_t id;
            QString fileName;
        };
        struct Prepared {
            bool noTags = false;
            std::vector<Target> targets;
            // The same row number is used in both matrices, so a column of the score matrix leads
            // straight back to a tag id here.
            std::vector<int64_t> vectorTagIds; // row r of the matrices
            RowMatrix sfx, music;
            // Holds each tag whose title has words, whether or not it has usable vectors.
            std::vector<std::pair<int64_t, QSet<QString>>> tokenized;
        };
        return LibraryOps::flatten(this, LibraryOps::offGuiThen(
            this,
            trackWorker([this, scope] {
                Prepared p;
                auto tags = pool().read([](Connection& db) {
                    return TagStore::vectorRecords(db);
                });
                // Without tags nothing can match, so the targets are not even selected and the
                // continuation shows an alert instead of a toast.
                if (!tags || tags->empty()) {
                    p.noTags = true;
                    return p;
                }
                auto targets = pool().read([&](Connection& db) {
                    std::vector<Target> found;
                    for (auto& [id, fileName] : AssetStore::tagInferenceTargets(db, scope.toScope(), LibraryOps::thirtyDaysAgo()))
                        found.push_back(Target{id, std::move(fileName)});
                    return found;
                });
                if (!targets) diag::failure("Selecting assets for tag inference failed: " + targets.error().description());
                else p.targets = std::move(*targets);
                if (p.targets.empty()) return p;
                // Once per job: the tags with both text vectors as two matrices, and every title's words.
                constexpr qsizetype vectorBytes = qsizetype(Embeddings::kDimension * sizeof(float));
                // These pointers lead into the tag list, which must stay unchanged until the
                // vectors have been copied into the matrices below.
                std::vector<const TagVectorRecord*> vectorTags;
                for (const TagVectorRecord& tag : *tags) {
                    // A tag needs both vectors to get a row. One that lacks either is still
                    // matched by name, because the word sets are built from the full list.
                    if (!tag.sfxVector || !tag.musicVector) continue;
                    // The sizes are in bytes. The copies below take exactly this many bytes, so a
                    // shorter vector would be read past its end.
                    if (tag.sfxVector->size() != vectorBytes || tag.musicVector->size() != vectorBytes) {
                        diag::warning("Tag " + std::to_string(tag.id) + " has a text vector that is not 1024 floats; only its name is matched");
                        continue;
                    }
                    vectorTags.push_back(&tag);
                }
                const Eigen::Index m = Eigen::Index(vectorTags.size());
                // With no usable vectors the matrices have zero rows, and the later checks on the
                // row count then switch vector scoring off.
                p.sfx.resize(m, Eigen::Index(Embeddings::kDimension));
                p.music.resize(m, Eigen::Index(Embeddings::kDimension));
                for (Eigen::Index r = 0; r < m; ++r) {
                    // Row-major storage makes each row one contiguous run of floats, which is what
                    // allows a single copy per vector.
                    std::memcpy(p.sfx.row(r).data(), vectorTags[size_t(r)]->sfxVector->constData(), size_t(vectorBytes));
                    std::memcpy(p.music.row(r).data(), vectorTags[size_t(r)]->musicVector->constData(), size_t(vectorBytes));
                    p.vectorTagIds.push_back(vectorTags[size_t(r)]->id);
                }
                // Titles without words are dropped here because a test that all words are present
                // holds for an empty set, and such a tag would match every file.
                for (const TagVectorRecord& tag : *tags)
                    if (QSet<QString> set = words(tag.title); !set.isEmpty()) p.tokenized.emplace_back(tag.id, std::move(set));
                return p;
            }),
            [this](Prepared& prepared) -> QFuture<void> {
                if (prepared.noTags) {
                    showSystemAlert(tr("No Tags Yet"), AlertStyle::informational,
                                    tr("Add a few tags first, then Vessa can infer matching tags for your audio."));
                    return finishedFuture();
                }
                if (prepared.targets.empty()) {
                    diag::info("ℹ️ No audio in the current view can be tagged");
                    if (!reportMissingSoundModel())
                        ToastManager::shared().show(tr("Tagging Complete: No new matches found"), 3);
                    return finishedFuture();
                }
                setIsIndexing(true);
                progressState_->setCurrentTaskName(taskText(progressAt(LibraryJobStep::inferringTags)));
                progressState_->setTotalFileCount(int(prepared.targets.size()));
                progressState_->setIndexedFileCount(0);
                return LibraryOps::offGuiThen(
                    this,
                    trackWorker([this, p = std::move(prepared)] {
                        QList<qint64> updated;
                        const int total = int(p.targets.size());
                        // New links wait here and are written a batch at a time; each asset's write
                        // still succeeds or fails on its own (LibraryOps::writeEach).
                        struct Links {
                            int64_t assetId;
                            std::vector<int64_t> tagIds;
                        };
                        std::vector<Links> pending;
                        // Writes the waiting links and then empties the list. Outcome n belongs to
                        // entry n, so the list must not change between the write and the loop, and
                        // only assets whose write succeeded are counted as updated.
                        const auto flush = [&] {
                            const auto outcomes = LibraryOps::writeEach(pool(), pending.size(), [&](Connection& db, size_t n) {
                                writeTagLinks(db, pending[n].assetId, pending[n].tagIds);
                            });
                            for (size_t n = 0; n < pending.size(); ++n) {
                                if (*outcomes[n]) updated.push_back(pending[n].assetId);
                                else
                                    diag::failure("Batch tagging failed (AssetID: " + std::to_string(pending[n].assetId) +
                                                  "): " + outcomes[n]->error().description());
                            }
                            pending.clear();
                        };
                        // Targets a block at a time: each one still has its own read and its own
                        // scores, but the chunk rows of the whole block meet the tag matrices in
                        // one pair of products, which costs far less than a pair per asset.
                        struct Examined {
                            int64_t id;
                            QString fileName;
                            // Both branches of the read set this before the entry joins the block.
                            // After that it holds either the tag ids already linked or the error
                            // of the read.
                            std::optional<Result<QSet<int64_t>>> attached;  // none: not read yet
                            Eigen::Index firstRow = 0, rows = 0;
                        };
                        std::vector<Examined> block;
                        std::vector<float> chunkRows;
                        // Created inside the worker because the setting belongs to the calling
                        // thread. It stays in force for the products of every block until this
                        // lambda returns.
                        const SerialMatrixProducts serial;
                        // With 150 targets the blocks cover 0 to 63, 64 to 127 and 128 to 149; the
                        // minimum below shortens the last one.
                        for (int start = 0; start < total && !closing(); start += int(tagInferenceBlock)) {
                            const int end = std::min(total, start + int(tagInferenceBlock));
                            block.clear();
                            chunkRows.clear();
                            for (int i = start; i < end; ++i) {
                                const Target& target = p.targets[size_t(i)];
                                Examined examined{target.id, target.fileName, std::nullopt};
                                auto read = pool().read([&](Connection& db) {
                                    Embeddings vectors = LibraryOps::readChunkVectors(db, target.id);
                                    QSet<int64_t> attached;
                                    for (const int64_t tagId : TagLinkStore::tagIdsOf(db, target.id)) attached.insert(tagId);
                                    return std::make_pair(std::move(vectors), std::move(attached));
                                });
                                if (read) {
                                    // The asset's first row is the number of rows gathered so far.
                                    // If the first asset has 3 chunks and the second has 2, they
                                    // start at rows 0 and 3, and a third would start at 5.
                                    examined.firstRow = Eigen::Index(chunkRows.size() / Embeddings::kDimension);
                                    examined.rows = Eigen::Index(read->first.rows);
                                    // Exactly rows times dimension floats are appended, which
                                    // keeps the row offsets of the later assets in this block
                                    // right.
                                    chunkRows.insert(chunkRows.end(), read->first.values.begin(),
                                                     read->first.values.begin() + ptrdiff_t(read->first.rows * Embeddings::kDimension));
                                    examined.attached = std::move(read->second);
                                } else {
                                    // A failed read adds no chunk rows. The error waits in the
                                    // block and is logged when this asset's turn comes, so the
                                    // other assets and the progress count are unaffected.
                                    examined.attached = std::unexpected(std::move(read.error()));
                                }
                                block.push_back(std::move(examined));
                            }
                            // Every chunk row scored against every vector tag: the best of both prompts.
                            RowMatrix scores;
                            const Eigen::Index rows = Eigen::Index(chunkRows.size() / Embeddings::kDimension);
                            // If no asset in the block has chunks, or no tag has vectors, the
                            // score matrix stays empty. The check before it is used, made for each
                            // asset, repeats these conditions.
                            if (rows >= 1 && p.sfx.rows() > 0) {
                                const Eigen::Map<const RowMatrix> a(chunkRows.data(), rows, Eigen::Index(Embeddings::kDimension));
                                // Scales each chunk row to length 1; the small constant avoids a
                                // division by zero, so an all-zero row stays zero and scores 0.
                                // The tag vectors are used as stored, so the products are cosines
                                // only if those already have unit length.
                                const RowMatrix unit = (a.array().colwise() / (a.rowwise().norm().array() + 1e-12f)).matrix();
                                // Chunk rows times transposed tag rows gives one row per chunk and
                                // one column per tag. The larger of the two products is kept for
                                // each pair, so scores of 0.09 and 0.14 count as 0.14.
                                const RowMatrix s1 = unit * p.sfx.transpose();
                                const RowMatrix s2 = unit * p.music.transpose();
                                scores = s1.cwiseMax(s2);
                            }
                            for (size_t b = 0; b < block.size(); ++b) {
                                const Examined& examined = block[b];
                                // The star unwraps the optional, and the negation then asks
                                // whether the read failed.
                                if (!*examined.attached) {
                                    diag::failure("Batch tagging failed (AssetID: " + std::to_string(examined.id) +
                                                  "): " + examined.attached->error().description());
                                } else {
                                    const QSet<int64_t>& attached = **examined.attached;
                                    const QSet<QString> fileWords = words(examined.fileName);
                                    std::vector<int64_t> newIds;
                                    // Skips tags the asset already has and tags added a moment
                                    // ago, since one tag can match both by name and by vector.
                                    const auto add = [&](int64_t id) {
                                        if (!attached.contains(id) && std::find(newIds.begin(), newIds.end(), id) == newIds.end())
                                            newIds.push_back(id);
                                    };
                                    // Every word of the title must occur in the file name, in any
                                    // order. "Heavy Rain" matches a name with the words "rain",
                                    // "heavy" and "01", but not one that has only "rain".
                                    for (const auto& [id, set] : p.tokenized)
                                        if (std::all_of(set.begin(), set.end(), [&](const QString& w) { return fileWords.contains(w); }))
                                            add(id);
                                    if (examined.rows >= 1 && p.sfx.rows() > 0) {
                                        // Takes the highest score of each tag over this asset's
                                        // own chunks, so one fitting passage is enough. Chunk
                                        // scores of 0.05 and 0.15 give 0.15, which passes the
                                        // threshold, although their mean of 0.10 would not.
                                        const Eigen::RowVectorXf best =
                                            scores.middleRows(examined.firstRow, examined.rows).colwise().maxCoeff();
                                        std::vector<std::pair<Eigen::Index, float>> candidates;
                                        for (Eigen::Index r = 0; r < best.size(); ++r)
                                            if (best[r] > tagThreshold) candidates.emplace_back(r, best[r]);
                                        // Highest score first; tags with equal scores keep their
                                        // matrix order, which makes the cut below repeatable.
                                        std::stable_sort(candidates.begin(), candidates.end(),
                                                         [](const auto& x, const auto& y) { return x.second > y.second; });
                                        // The limit counts candidates, not new links. If three of
                                        // the best five are already attached, at most two are
                                        // added and the sixth is not moved up.
                                        for (size_t c = 0; c < candidates.size() && c < soundRuleLimit; ++c)
                                            add(p.vectorTagIds[size_t(candidates[c].first)]);
                                    }
                                    if (!newIds.empty()) pending.push_back({examined.id, std::move(newIds)});
                                }
                                // The position in the whole job, counted from 1: the first asset
                                // of the second block has start 64 and b 0, which gives 65.
                                const int k = start + int(b) + 1;
                                // Counts assets with new links, not the links themselves. The last
                                // target also triggers a write, so that a remainder smaller than a
                                // full batch is stored.
                                if (pending.size() >= tagWriteBatch || k == total) flush();
                                // Posts every sixteenth asset and the last one, so 40 targets give
                                // 16, 32 and 40.
                                if (k == total || k % 16 == 0) onGui([this, k] { progressState_->setIndexedFileCount(k); });
                            }
                        }
                        diag::success("Hybrid tag inference finished: added new tags to " + std::to_string(updated.size()) +
                                      " files");
                        return updated;
                    }),
                    [this](const QList<qint64>& updated) {
                        // As in the UCS job, the alert about the model replaces the toast only
                        // when no asset gained a tag.
                        if (updated.isEmpty() && reportMissingSoundModel()) finishBatchInference(updated, QString());
                        else
                            finishBatchInference(updated, updated.isEmpty()
                                                              ? tr("Tagging Complete: No new matches found")
                                                              : (updated.size() == 1 ? tr("Tagging Complete: Updated %n file", nullptr, 1)
                                                                                     : tr("Tagging Complete: Updated %n files", nullptr, int(updated.size()))));
                    });
            }));
    };
    return jobChain_->enqueue(std::move(job));
}

} // namespace vessa
