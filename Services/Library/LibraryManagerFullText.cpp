// The full-text rows of one asset: fts_audioAsset (its text fields and tag titles) and
// fts_fileNameSearch (the file name alone), both keyed by the asset id.
#include "Services/Library/LibraryManager.h"

#include "DataModels/AudioAsset.h"
#include "DataModels/FullTextStore.h"
#include "Extensions/StringTokenText.h"

namespace vessa {

namespace {
QString tokenText(const std::optional<QString>& field) { return field ? formattedForFTS(*field, false) : QString(); }
} // namespace

void LibraryManager::syncFTS(const AudioAsset& asset, const QStringList& tags, Connection& db) {
    if (!asset.id) return;
    // Built once: the same text goes into both tables.
    const QString fileNameText = formattedForFTS(asset.fileName, true);
    QStringList tagTexts;
    tagTexts.reserve(tags.size());
    for (const QString& tag : tags) tagTexts.push_back(formattedForFTS(tag, false));

    FullTextStore::replaceRows(db, *asset.id,
                               {fileNameText, tokenText(asset.title), tokenText(asset.artist), tokenText(asset.genre),
                                tokenText(asset.comment), tokenText(asset.albumTitle), tokenText(asset.grouping),
                                tokenText(asset.additionalMetadataText), tokenText(asset.ucsCatID), tokenText(asset.ucsFxName),
                                tokenText(asset.ucsCreatorID), tokenText(asset.ucsSourceID), tokenText(asset.ucsUserCategory),
                                tokenText(asset.ucsVendorCategory), tokenText(asset.ucsUserData), tagTexts.join(u' ')});
}

} // namespace vessa
