// TagStore (table "audioTag", with the tags' text embeddings) and TagLinkStore (table
// "audioAssetTag", the tags on assets): every statement on the two tables. Titles in attachment
// order follow audioAssetTag's rowid. Every operation throws (VessaException) inside a pool
// closure; id lists come as one JSON array (IdList.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "DataModels/AudioTag.h"

namespace vessa {

struct TagStore : TagTable {
    // Every tag, by title.
    static std::vector<AudioTag> allByTitle(Connection& db);
    // Every tag's id and title, by id.
    static std::vector<std::pair<int64_t, QString>> titlesById(Connection& db);
    // The lowest-id tag titled exactly `title`.
    static std::optional<AudioTag> firstTitled(Connection& db, const QString& title);
    // The tags whose titles are in the JSON array of strings.
    static std::vector<AudioTag> titledAny(Connection& db, const std::string& titleArray);
    static std::vector<AudioTag> withIds(Connection& db, const std::string& idArray);
    // Every tag with both vectors, by id: what inference and recommendation score against.
    static std::vector<TagVectorRecord> vectorRecords(Connection& db);
    static std::vector<TagVectorRecord> withBothVectors(Connection& db);
    // A new tag with its vectors (either may be null); returns its id.
    static int64_t insertWithVectors(Connection& db, const QString& title, const QString& color,
                                     const std::optional<QByteArray>& sfxVector, const std::optional<QByteArray>& musicVector);
    // The tags missing either vector, by id: made while no text model was usable.
    static std::vector<std::pair<int64_t, QString>> titlesMissingVectors(Connection& db);
    // Gives the tag both vectors if it still has `title` and still misses one (a rename meanwhile
    // brought its own). False when nothing was written.
    static bool fillMissingVectors(Connection& db, int64_t id, const QString& title, const QByteArray& sfxVector,
                                   const QByteArray& musicVector);
    // A new title takes new vectors. False when the row is gone.
    static bool retitle(Connection& db, int64_t id, const QString& title, const QString& color,
                        const std::optional<QByteArray>& sfxVector, const std::optional<QByteArray>& musicVector);
};

struct TagLinkStore : AssetTagTable {
    static bool exists(Connection& db, int64_t assetId, int64_t tagId);
    static void link(Connection& db, int64_t assetId, int64_t tagId);
    static void unlink(Connection& db, int64_t assetId, int64_t tagId);
    // Drops the tag from every asset.
    static void unlinkAll(Connection& db, int64_t tagId);
    static std::vector<int64_t> tagIdsOf(Connection& db, int64_t assetId);
    static std::vector<int64_t> assetsOf(Connection& db, int64_t tagId);
    static int64_t countOf(Connection& db, int64_t tagId);
    static std::vector<AudioAssetTag> linksOf(Connection& db, int64_t assetId);
    // The asset's tag titles in attachment order.
    static QStringList titlesOf(Connection& db, int64_t assetId);
    // (asset, title) for the assets in (afterId, lastId], by asset then attachment.
    static std::vector<std::pair<int64_t, QString>> titlesInRange(Connection& db, int64_t afterId, int64_t lastId);
    // The tags of each asset of the list, in attachment order.
    static std::map<int64_t, std::vector<AudioTag>> tagsOfAssets(Connection& db, const std::string& idArray);
    // The tags all `count` assets of the list carry, the earliest attached first.
    static std::vector<AudioTag> commonTags(Connection& db, const std::string& idArray, int64_t count);
};

} // namespace vessa
