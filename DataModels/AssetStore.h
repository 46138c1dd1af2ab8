// AssetStore: every statement on the asset rows (table "audioAsset") beyond the typed record
// operations it inherits, including the reads that join an asset to its folder links. Writes of
// a few columns say which columns they touch: a whole-row write could undo an edit another writer
// made since the read. Every operation throws (VessaException) inside a pool closure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "DataModels/AssetTextRow.h"
#include "DataModels/AudioAsset.h"
#include "DataModels/LibraryScope.h"

namespace vessa {

struct AssetStore : AssetTable {
    static bool exists(Connection& db, int64_t id);
    static std::optional<QString> fileNameOf(Connection& db, int64_t id);
    static int64_t count(Connection& db);
    static int64_t pendingVectorCount(Connection& db);
    // Rows deleted; the asset's links, tags and chunks go by cascade (its vectors do not).
    static void remove(Connection& db, int64_t id);
    static void removeMany(Connection& db, const std::string& idArray);

    // The filter lists: distinct stored formats (as stored), then the positive sample rates,
    // channel counts and bit depths, ascending.
    static std::vector<QString> distinctFormats(Connection& db);
    static std::vector<int64_t> distinctSampleRates(Connection& db);
    static std::vector<int64_t> distinctChannels(Connection& db);
    static std::vector<int64_t> distinctBitDepths(Connection& db);

    // Column writes. Each is a no-op on a missing row (changes() tells).
    static void setFileName(Connection& db, int64_t id, const QString& fileName);
    static void setFileIdentity(Connection& db, int64_t id, const QString& fileHash, int64_t fileSize);
    static void setFavorite(Connection& db, int64_t id, bool favorite);
    static void setAssetTypes(Connection& db, const std::string& idArray, AssetType type);
    // The seven UCS columns from the record.
    static void setUCSFields(Connection& db, const AudioAsset& asset);
    // The file name and the seven UCS columns from the record, as a moved file takes them.
    static void setNameAndUCSFields(Connection& db, int64_t id, const AudioAsset& asset);
    // One text column by name (a column of the record; never outside input).
    static void setTextColumn(Connection& db, const char* column, const std::optional<QString>& value, int64_t id);
    // The fingerprint and size of the latest note of an interrupted write of the asset.
    static void adoptNotedFingerprint(Connection& db, int64_t id);

    // Indexing. Marks the asset done, with its waveform when one is given (an empty one as NULL).
    static void markVectorized(Connection& db, int64_t id, const std::optional<QByteArray>& waveform);
    // What the indexer owns after embedding: done, the waveform, the type and UCS fields where
    // the row has none yet.
    static void storeIndexedFields(Connection& db, int64_t id, const std::optional<QByteArray>& waveform,
                                   const AudioAsset& asset);
    static std::optional<QString> fileHashOf(Connection& db, int64_t id);
    static std::vector<double> pendingDurations(Connection& db);
    // Waiting assets with no folder link at all are marked done; returns how many.
    static int64_t settleLinklessPending(Connection& db);
    // Waiting assets linked into those folders and into no local folder are marked done.
    static void settleUnlocatablePending(Connection& db, const std::string& folderIdArray);
    struct PendingRow {
        int64_t id = 0;
        QString fileName;
        double duration = 0;
        int64_t folderId = 0;
        QByteArray fileHash;
    };
    // Up to 500 waiting assets with a link, newest first, leaving out the tried assets and the
    // unresolved folders.
    static std::vector<PendingRow> pendingPage(Connection& db, const std::string& triedIdArray,
                                               const std::string& folderIdArray);

    // Scanning.
    struct TreeAsset {
        int64_t id = 0;
        QString fileName;
        QString fileHash;
        int64_t folderId = 0;
        int64_t fileSize = 0;
        QString expectedHash; // the latest note of an interrupted write, or empty
    };
    // Every asset linked into the folder's subtree, once per link.
    static std::vector<TreeAsset> assetsInTree(Connection& db, int64_t folderId);
    static std::vector<QString> fileNamesInFolder(Connection& db, int64_t folderId);
    struct Placed {
        int64_t id = 0;
        QString fileName;
        int64_t folderId = 0;
    };
    // The linked assets whose fingerprint is `hash`, once per link, in id order.
    static std::vector<Placed> linkedWithHash(Connection& db, const QString& hash);
    static std::optional<int64_t> withHashInFolder(Connection& db, const QString& hash, int64_t folderId);
    // Each asset of the list with a local link, with its lowest local folder, in id order.
    static std::vector<Placed> localPlaces(Connection& db, const std::string& idArray);

    // The full-text source columns: a page after `afterId` in id order, or one asset.
    static std::vector<FilenameSearchIndexRow> textRowsAfter(Connection& db, int64_t afterId, int64_t limit);
    static std::optional<FilenameSearchIndexRow> textRow(Connection& db, int64_t id);

    // Records of the ids (a JSON array), ascending; `into` lends its room.
    static void fetchMany(Connection& db, const std::string& idArray, std::vector<AudioAsset>& into);

    // What a search result shows that the indexer or an inference may change meanwhile.
    struct DisplayedFields {
        int64_t id = 0;
        AssetType assetType = AssetType::unknown;
        std::optional<QByteArray> waveformBlob;
        std::optional<QString> ucs[7];
    };
    static std::vector<DisplayedFields> displayedFields(Connection& db, const std::string& idArray);

    // The tag recommender's gate: the file name of a vectorised asset, none otherwise.
    static std::optional<QString> vectorizedFileName(Connection& db, int64_t id);

    // The sidebar's smart groups.
    struct GroupCounts {
        int64_t all = 0, unknownType = 0, sfx = 0, music = 0, recents = 0, favorites = 0, unassignedUCS = 0, tagged = 0;
    };
    // `recentsSince` as stored dates are written; none leaves recents at zero.
    static GroupCounts groupCounts(Connection& db, const std::optional<std::string>& recentsSince);

    // The assets of a sidebar scope: a folder's tree, the library, or a smart group (`recentsSince`
    // for the recents); none for no scope (the tag and UCS pages). Batch file operations reach
    // smart groups through local links only.
    static std::vector<int64_t> batchScopeIds(Connection& db, const std::optional<SearchScope>& scope, const std::string& recentsSince);
    // UCS inference: vectorised assets without a CatID, each with a folder it is linked into.
    static std::vector<std::pair<int64_t, int64_t>> ucsInferenceTargets(Connection& db, const std::optional<SearchScope>& scope,
                                                                      const std::string& recentsSince);
    // Tag inference: vectorised assets with their file names.
    static std::vector<std::pair<int64_t, QString>> tagInferenceTargets(Connection& db, const std::optional<SearchScope>& scope,
                                                                      const std::string& recentsSince);
};

} // namespace vessa
