// The result values a search hands out: one row (SearchResultFile) with its matched chunks
// (AudioMatch), and the local API's response item (APISearchResponse).
#pragma once

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/FieldList.h"
#include "Extensions/VessaError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vessa {

struct AudioMatch {
    int64_t chunkId = 0;
    std::vector<std::vector<double>> segments; // [start, end] seconds
    float score = 0;

    bool operator==(const AudioMatch&) const = default;

    nlohmann::ordered_json toJson() const;
    // "chunkId", "segments" and "score" are all required.
    static Result<AudioMatch> fromJson(const nlohmann::ordered_json& json);
};

size_t qHash(const AudioMatch& match, size_t seed = 0) noexcept;

// A search row's fields, each F(type, name, source): `row` fields are read from the search
// statement's column of that name (fromRow), `derived` ones are filled by the engine (the URL from
// the root's bookmark, the scores, the matched chunks, the tags from "tagsJSON").
#define VESSA_SEARCH_RESULT_FIELDS(F)                \
    F(int64_t, id, row)                              \
    F(AssetType, assetType, row)                     \
    F(QString, fileName, row)                        \
    F(std::optional<QUrl>, absoluteURL, derived)     \
    F(std::optional<QString>, folderPath, row)       \
    F(QByteArray, bookmarkData, row)                 \
    F(std::optional<QString>, title, row)            \
    F(std::optional<QString>, artist, row)           \
    F(std::optional<QString>, albumTitle, row)       \
    F(std::optional<QString>, genre, row)            \
    F(double, duration, row)                         \
    F(QString, format, row)                          \
    F(int64_t, sampleRate, row)                      \
    F(int64_t, channels, row)                        \
    F(std::optional<int64_t>, bitDepth, row)         \
    F(int64_t, fileSize, row)                        \
    F(QDateTime, dateAdded, row)                     \
    F(std::optional<QByteArray>, waveformBlob, row)  \
    F(float, bestScore, derived)                     \
    F(float, textScore, derived)                     \
    F(float, aiScore, derived)                       \
    F(std::vector<AudioMatch>, matches, derived)     \
    F(std::vector<AudioTag>, tags, derived)          \
    VESSA_ASSET_UCS_FIELDS(F, row)                   \
    F(bool, isFavorite, row)

struct SearchResultFile {
    VESSA_SEARCH_RESULT_FIELDS(VESSA_DECLARE_FIELD)

    bool operator==(const SearchResultFile&) const = default;

    // The `row` fields of a search statement's row, by column name; the derived ones stay empty.
    // An asset type with no case reads as unknown and a NULL bookmark as none, as a search shows
    // every row it finds.
    static Result<SearchResultFile> fromRow(const Row& row);

    // The file's name without extension (from the URL when there is one).
    QString displayName() const;
    // A file of a local folder whose root cannot be reached (its drive unplugged, its folder
    // gone): the row carries its root's bookmark, but the bookmark did not resolve.
    bool isOffline() const { return !bookmarkData.isEmpty() && !absoluteURL; }
    // The root folder's name: the first name of folderPath (empty without one).
    QString rootFolderName() const;
    // What the panes say about an offline file: which folder is offline and what brings it back.
    QString offlineNotice() const;
    QString safeUcsCatID() const { return ucsCatID.value_or(QString()); }
    QString safeArtist() const { return artist.value_or(QString()); }
    QString safeAlbum() const { return albumTitle.value_or(QString()); }
    QString safeGenre() const { return genre.value_or(QString()); }
    // folderPath + "/" + fileName, or the file name alone without a folder path.
    QString libraryRelativePath() const;
};

size_t qHash(const SearchResultFile& file, size_t seed = 0) noexcept;

struct APISearchResponse {
    int64_t id = 0;
    std::optional<QUrl> absoluteURL;
    float score = 0;
    std::vector<AudioMatch> matches;

    bool operator==(const APISearchResponse&) const = default;

    static APISearchResponse from(const SearchResultFile& file);
    // "absoluteURL" is left out when absent and may be missing when read; the rest is required.
    nlohmann::ordered_json toJson() const;
    static Result<APISearchResponse> fromJson(const nlohmann::ordered_json& json);
};

} // namespace vessa
