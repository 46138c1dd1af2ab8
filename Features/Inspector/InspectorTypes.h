// The value types the inspector's model, queries and views share: the tabs, the text fields that
// several files are edited in at once, and the summary of one such field over the loaded records.
#pragma once

#include "DataModels/AudioAsset.h"

#include <QString>

#include <array>
#include <optional>

namespace vessa {

enum class MetadataTab { metadata, ucs };

inline QString metadataTabTitle(MetadataTab tab) {
    return tab == MetadataTab::metadata ? QStringLiteral("Metadata") : QStringLiteral("UCS");
}

enum class BatchInspectorField {
    comment,
    artist,
    albumTitle,
    genre,
    grouping,
    ucsFxName,
    ucsCreatorID,
    ucsSourceID,
    ucsUserCategory,
    ucsVendorCategory,
    ucsUserData,
};

inline constexpr std::array<BatchInspectorField, 11> allBatchInspectorFields = {
    BatchInspectorField::comment,         BatchInspectorField::artist,         BatchInspectorField::albumTitle,
    BatchInspectorField::genre,           BatchInspectorField::grouping,       BatchInspectorField::ucsFxName,
    BatchInspectorField::ucsCreatorID,    BatchInspectorField::ucsSourceID,    BatchInspectorField::ucsUserCategory,
    BatchInspectorField::ucsVendorCategory, BatchInspectorField::ucsUserData,
};

// The record's field of the same name.
inline std::optional<QString>& fieldOf(AudioAsset& asset, BatchInspectorField field) {
    switch (field) {
    case BatchInspectorField::comment: return asset.comment;
    case BatchInspectorField::artist: return asset.artist;
    case BatchInspectorField::albumTitle: return asset.albumTitle;
    case BatchInspectorField::genre: return asset.genre;
    case BatchInspectorField::grouping: return asset.grouping;
    case BatchInspectorField::ucsFxName: return asset.ucsFxName;
    case BatchInspectorField::ucsCreatorID: return asset.ucsCreatorID;
    case BatchInspectorField::ucsSourceID: return asset.ucsSourceID;
    case BatchInspectorField::ucsUserCategory: return asset.ucsUserCategory;
    case BatchInspectorField::ucsVendorCategory: return asset.ucsVendorCategory;
    case BatchInspectorField::ucsUserData: return asset.ucsUserData;
    }
    return asset.comment;
}
inline const std::optional<QString>& fieldOf(const AudioAsset& asset, BatchInspectorField field) {
    return fieldOf(const_cast<AudioAsset&>(asset), field);
}

// The audioAsset column the field is stored in (the same name).
const char* columnOf(BatchInspectorField field);

struct BatchStringStatus {
    enum class Kind { empty, uniform, mixed };
    Kind kind = Kind::empty;
    QString text; // the shared text of `uniform`

    bool operator==(const BatchStringStatus&) const = default;
};

// Equal as Unicode text: canonically equivalent texts are equal, case counts, nothing trimmed.
bool equalAsUnicodeText(const QString& a, const QString& b);

} // namespace vessa
