// Every database read and write of the result table, and the flows around them: the scope's
// folder row, a row's query vectors for a similar-audio search, the three removals, re-typing.
// Widget-free (QtCore only): the menu and the table call it, tests drive it on a real library.
// Each operation returns a future that finishes after its effects (alert, triggers, selection)
// have happened on the GUI thread.
#pragma once

#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "Extensions/VessaError.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vessa {

class ConnectionPool;
class LibraryManager;
class SearchViewModel;
class SelectionState;

enum class DeleteActionType { localLibrary, localLibraryAndDisk, collection };

struct DeleteAlertTexts {
    QString title;
    QString confirmButton;
    QString message;
};
DeleteAlertTexts deleteAlertTexts(DeleteActionType type, qsizetype count);

class FileListActions : public QObject {
    Q_OBJECT
public:
    using PoolProvider = std::function<ConnectionPool&()>;
    // The toast shown when a collection removal left links of sub-collections alone.
    using ToastSink = std::function<void(const QString& message)>;

    FileListActions(PoolProvider pool, LibraryManager* library, SearchViewModel* search, SelectionState* selection,
                    QObject* parent = nullptr);
    // That toast's text for `n` files left in place.
    static QString sharedFilesToast(int n);

    void setToastSink(ToastSink sink) { toast_ = std::move(sink); }

    // The folder or collection row with this id; none when there is none or the read failed.
    QFuture<std::optional<Folder>> readFolder(int64_t folderId);

    // The stored chunk embeddings of an asset usable as query vectors: 4096-byte blobs of 1024
    // finite floats (others are skipped with a ⚠️ line). The read's error is passed on.
    QFuture<Result<std::vector<QByteArray>>> readQueryVectors(int64_t assetId);
    // "Search Similar Audio": the vectors, then six criteria writes (text, vectors, source,
    // best match, descending, a new trigger); a failed read changes nothing.
    QFuture<void> searchSimilarAudio(int64_t assetId, const QString& displayName);

    // The confirmed removal. Failures show "Failed to Remove File"; success renews both change
    // signals and empties the selection.
    QFuture<void> executeDelete(QSet<qint64> targets, DeleteActionType type, std::optional<int64_t> currentFolderId);
    // Sets the asset type of the targets in one statement; success renews both change signals
    // and asks for the search again; the selection stays.
    QFuture<void> markAssetType(QList<qint64> targets, AssetType type);

    static constexpr qsizetype kEmbeddingBytes = 4096;

private:
    void publishChange();

    PoolProvider pool_;
    LibraryManager* library_;
    SearchViewModel* search_;
    SelectionState* selection_;
    ToastSink toast_;
};

} // namespace vessa
