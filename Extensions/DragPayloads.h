// What a row dragged inside the application carries besides its file URL: the library id of the
// row, as compact JSON under a MIME type of our own, so a drop target can tell our rows from files
// dragged in from elsewhere and act on ids instead of paths.
//
// The bytes may come from any X11 client, so the readers trust nothing: they refuse more than
// 1 MiB before parsing, accept one object or an array of them, decode each element alone, and
// give the valid ids in order plus one ⚠️ line for whatever they skipped.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vessa {

// VESSA_APP_ID (a build setting) + ".AssetId" / ".FolderId".
QString assetIdMimeType();
QString folderIdMimeType();

inline constexpr qsizetype kMaxDropPayloadBytes = 1 << 20;

// An asset row of the result table; JSON {"id":n}, the member always present.
struct VessaAssetDropID {
    std::int64_t id = 0;
    friend bool operator==(const VessaAssetDropID&, const VessaAssetDropID&) = default;
};

// A folder row of the sidebar; JSON {"id":n}, or {} when the id is absent.
struct VessaFolderDropID {
    std::optional<std::int64_t> id;
    friend bool operator==(const VessaFolderDropID&, const VessaFolderDropID&) = default;
};

QByteArray encodeDropID(const VessaAssetDropID& value);
QByteArray encodeDropID(const VessaFolderDropID& value);
// Several assets of one drag: a JSON array of {"id":n}, one per URL in URL order.
QByteArray encodeAssetDropIDs(std::span<const std::int64_t> ids);

// Every valid asset id of a payload (one object or an array of objects), in order. Elements that
// are not objects, lack "id", or whose "id" is null, not an integer, written as a decimal or
// outside int64 are skipped; unknown members are ignored; a truncated array keeps the elements
// completed before the break.
std::vector<std::int64_t> decodeAssetDropIDs(QByteArrayView data);
// The same for folders; {} and null are folders without an id.
std::vector<VessaFolderDropID> decodeFolderDropIDs(QByteArrayView data);

// One payload that must be exactly one valid object (the bytes of a single drag item).
std::optional<VessaAssetDropID> decodeAssetDropID(QByteArrayView data);
std::optional<VessaFolderDropID> decodeFolderDropID(QByteArrayView data);

} // namespace vessa
