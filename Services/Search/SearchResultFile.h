// The result values a search hands out: one row (SearchResultFile) with its matched chunks
// (AudioMatch), and the local API's response item (APISearchResponse).
#pragma once

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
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

struct SearchResultFile {
    int64_t id = 0;
    AssetType assetType = AssetType::unknown;
    QString fileName;
    std::optional<QUrl> absoluteURL;
    std::optional<QString> folderPath;
    QByteArray bookmarkData;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> albumTitle;
    std::optional<QString> genre;
    double duration = 0;
    QString format;
    int64_t sampleRate = 0;
    int64_t channels = 0;
    std::optional<int64_t> bitDepth;
    int64_t fileSize = 0;
    QDateTime dateAdded;
    std::optional<QByteArray> waveformBlob;
    float bestScore = 0;
    float textScore = 0;
    float aiScore = 0;
    std::vector<AudioMatch> matches;
    std::vector<AudioTag> tags;
    std::optional<QString> ucsCatID;
    std::optional<QString> ucsFxName;
    std::optional<QString> ucsCreatorID;
    std::optional<QString> ucsSourceID;
    std::optional<QString> ucsUserCategory;
    std::optional<QString> ucsVendorCategory;
    std::optional<QString> ucsUserData;
    bool isFavorite = false;

    bool operator==(const SearchResultFile&) const = default;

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
