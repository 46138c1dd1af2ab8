// AudioData: what the fast metadata load reads from one file (properties, basic tags, the
// further tags as JSON with their search text), plus the helpers that turn a tag dictionary
// into JSON and text that are safe to store and index.
#pragma once

#include "Services/Metadata/UCSCategory.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vessa {

struct AudioData {
    QUrl url;
    std::optional<std::vector<float>> samples;  // always absent after the fast load
    int sampleRate = 0;
    double duration = 0;
    QString format;
    int channels = 0;
    int bitrate = 0;  // bits per second
    std::optional<int> bitDepth;
    std::int64_t fileSize = 0;
    std::optional<QByteArray> waveformBlob;  // always absent after the fast load
    std::optional<QString> title, artist, genre, comment, albumTitle, grouping;
    std::optional<int> bpm;
    std::optional<QByteArray> additionalMetadata;   // compact JSON object (UTF-8)
    std::optional<QString> additionalMetadataText;  // its string values joined by spaces
    // The UCS fields of the file's bext chunk; absent without a usable one. The only field that
    // may change after the load.
    std::optional<UCSParsedResult> ucsParsed;

    struct ProcessedMetadata {
        std::optional<QByteArray> jsonData;
        std::optional<QString> searchText;
    };
    // A tag dictionary (a QVariant tree of maps, lists, strings, numbers, null, QDateTime, QUrl,
    // QByteArray) to its JSON and search text; binary values are dropped, dates become
    // "yyyy-MM-ddTHH:mm:ssZ" (UTC), URLs their text.
    static ProcessedMetadata processMetadata(const std::optional<QVariantMap>& dictionary);
    // One value made storable as JSON, or none when nothing of it can be stored.
    static std::optional<QVariant> sanitizeForJSON(const QVariant& value);
    // Every string in a sanitised tree, in order, except links ("http…", "file://…").
    static QStringList extractAllStrings(const QVariant& value);
    // Absent text, links, music-player key tags and long unbroken base-64 runs are not worth
    // keeping or indexing.
    static bool isGarbageText(const std::optional<QString>& text);
};

} // namespace vessa
