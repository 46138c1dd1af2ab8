// TagManager: the one source of the user's tags and the only writer of the audioTag table. It
// publishes two lists (every tag by title, and every tag with its file count) and performs the
// edits with side effects beyond one row: a create embeds the title's sound and music prompts, a
// rename embeds again and rewrites the full-text rows of every tagged file, a delete removes the
// links and rewrites the same rows. Core only (no widgets): the local API creates tags here too.
//
// Every operation is entered on the GUI thread and returns a future at once; database work runs
// in the pool, embedding on a worker, and the lists are assigned on the GUI thread only. Each
// fetch carries a stamp: a read that finishes after a newer one was applied is dropped.
#pragma once

#include "DataModels/AudioTag.h"
#include "Extensions/VessaError.h"
#include "Features/SearchBar/TagSource.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vessa {

class ConnectionPool;
class LibraryManager;
class TextEmbedder;

// The prompts a tag title is embedded with, the title inserted unchanged.
QString tagSoundPrompt(const QString& title);
QString tagMusicPrompt(const QString& title);

struct TagManagerDependencies {
    // Empty members take the process's shared objects.
    std::function<ConnectionPool&()> pool;     // DatabaseManager::shared().dbPool()
    LibraryManager* library = nullptr;         // LibraryManager::shared(): the change signals
    std::function<TextEmbedder&()> embedder;   // GlapModel::shared()
    std::function<bool()> isModelInstalled;    // GlapModel::shared().isInstalled()
    // Whether creating the store queues the first fetch of both lists (tests fetch themselves).
    bool fetchOnStart = true;
    // Tests: runs on the worker between the suggestion scoring and its final read.
    std::function<void()> betweenScoringAndFinalRead;
    // Tests: runs on the reader after a list was read, before it is handed back (a test holds
    // one fetch back here while a later one is applied).
    std::function<void()> afterListRead;
};

class TagManager : public TagSource {
    Q_OBJECT
public:
    // Creating it queues the first fetch of both lists (allTags first), unless told otherwise.
    explicit TagManager(TagManagerDependencies dependencies = {}, QObject* parent = nullptr);
    ~TagManager() override;

    // The process's store, created on first use on the GUI thread and never freed.
    static TagManager& shared();

    // --- published state (GUI thread) ---
    const QList<AudioTag>& allTags() const override { return allTags_; }
    const QList<TagWithCount>& tagsWithCount() const { return tagsWithCount_; }
    // Whether tag titles can be embedded now (the popover's notice when nothing is suggested).
    bool isModelInstalled() const;

    // --- operations ---
    // Re-reads a list; a failure shows "Failed to Load Tags" and keeps the list as it was.
    QFuture<void> fetchAllTags();
    QFuture<void> fetchTagsWithCounts();
    // fetchAllTags(), then fetchTagsWithCounts().
    QFuture<void> refreshAll();

    // Embeds the two prompts and inserts the row; the id of the new tag. When a tag of the same
    // title exists (without regard to case, accent composition or spaces at the ends), nothing
    // is written and its id is the answer: the first creator's title and colour stay. The lists
    // are not refreshed: the caller fetches them. Without the model the row gets no vectors (a ⚠️ line);
    // any other encoder error, or a failed insert, is returned and nothing is written. A title
    // that tagTitleProblem refuses is an invalid-argument error, with nothing written.
    QFuture<Result<int64_t>> createTag(const QString& title, const QString& color);
    // Writes the new title and colour (a new title with new vectors, or none without the model)
    // and rewrites the tagged files' full-text rows; then renews the library signal and refreshes
    // both lists. Failures end in "Failed to Update Tag" (a new title that tagTitleProblem
    // refuses among them, with nothing written). A tag without id does nothing.
    QFuture<void> updateTag(const AudioTag& tag, const QString& newTitle, const QString& newColor);
    // Removes the tag and its links and rewrites the formerly tagged files' full-text rows; then
    // renews the library signal, then the folder signal, and refreshes. Failures end in "Failed
    // to Delete Tag". A tag without id does nothing.
    QFuture<void> deleteTag(const AudioTag& tag);

    // Links the tag to every asset of the list that exists (duplicates once, ascending id; an
    // asset already carrying it keeps its one link) and rewrites their full-text rows, in one
    // write: all or nothing. Nothing is opened for an empty list.
    QFuture<Result<void>> addTag(int64_t tagId, QList<qint64> assetIds);

    // Gives every tag that lacks a vector (made while the model was missing) both vectors of its
    // title, with the prompts of a new tag, on a worker; the number of tags filled. A tag renamed
    // or given vectors meanwhile is left as it is. Fails with the first encoder or database error
    // (the tags filled before it keep their vectors).
    QFuture<Result<int>> fillMissingVectors();

    // At most `limit` existing tags suggested for the asset, best first (empty on any failure).
    QFuture<std::vector<AudioTag>> recommendTags(int64_t assetId, int limit);

signals:
    void tagsWithCountChanged();

private:
    ConnectionPool& pool() const;
    LibraryManager& library() const;
    TextEmbedder& embedder() const;
    // After a successful update or delete: the signals, then both lists.
    QFuture<void> afterEdit(bool folderSignal);

    TagManagerDependencies deps_;
    QList<AudioTag> allTags_;
    QList<TagWithCount> tagsWithCount_;
    quint64 allTagsStamp_ = 0;
    quint64 allTagsApplied_ = 0;
    quint64 countsStamp_ = 0;
    quint64 countsApplied_ = 0;
};

} // namespace vessa
