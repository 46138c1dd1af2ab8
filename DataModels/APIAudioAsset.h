// APIAudioAsset: the JSON form of an asset that the local HTTP interface returns. This is the
// only definition of that form: an absent optional leaves its key out (never null), dates are
// ISO 8601 in UTC with whole seconds and "Z", bytes are base64 text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "Extensions/VessaError.h"

namespace vessa {

struct AudioAsset;
struct AudioTag;

struct APIAudioAsset {
    std::optional<int64_t> id;
    QString fileName;
    QString format;
    double duration = 0;
    int64_t sampleRate = 0;
    int64_t channels = 0;
    int64_t bitrate = 0;
    std::optional<int64_t> bitDepth;
    int64_t fileSize = 0;
    std::optional<int64_t> bpm;
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> genre;
    std::optional<QString> comment;
    std::optional<QString> albumTitle;
    std::optional<QString> grouping;
    std::optional<QByteArray> additionalMetadata;
    QDateTime dateAdded;
    bool isFavorite = false;
    std::optional<QString> ucsCatID;
    std::optional<QString> ucsFxName;
    std::optional<QString> ucsCreatorID;
    std::optional<QString> ucsSourceID;
    std::optional<QString> ucsUserCategory;
    std::optional<QString> ucsVendorCategory;
    std::optional<QString> ucsUserData;
    QStringList tags; // tag titles, in the order given
    std::optional<QStringList> warnings;

    bool operator==(const APIAudioAsset&) const = default;

    // Every shared field of the asset; `tags` = the titles of `tags` in order; no warnings.
    static APIAudioAsset from(const AudioAsset& asset, const std::vector<AudioTag>& tags);

    QJsonObject toJson() const;
    static Result<APIAudioAsset> fromJson(const QJsonObject& object);
};

} // namespace vessa
