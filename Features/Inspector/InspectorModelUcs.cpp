// The inspector's UCS operations: the read-only CatID rows, category assignment to one record or
// to every target in one transaction, the autofill from name, bext description, location and
// stored embeddings, and the UCS file name offered by the rename preview.
#include "Features/Inspector/InspectorModel.h"

#include "Extensions/Diagnostics.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/JobChain.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"
#include "Services/Metadata/BEXTFileCodec.h"
#include "Services/Metadata/UCSManager.h"

#include <QFile>
#include <QPromise>

#include <cmath>

namespace vessa {

namespace {

const QString kEmDash = QString(QChar(0x2014));

} // namespace

const UCSManager& InspectorModel::ucs() const { return deps_.ucs ? *deps_.ucs : UCSManager::shared(); }

// Emits only on a real change, so setting the same value twice causes no second update.
void InspectorModel::setApplyingBatchChange(bool applying) {
    if (isApplyingBatchChange_ == applying) return;
    isApplyingBatchChange_ = applying;
    emit stateChanged();
}

// Picks the text for one of the three rows. A single record shows a dash when it is missing, has
// no CatID, or has one the category table does not know. A batch shows a value only when its
// records agree, and the selection summary otherwise.
QString InspectorModel::ucsRowValue(CatIDRow row) const {
    const auto pick = [row](const UCSCategory& entry) {
        return row == CatIDRow::catID ? entry.catID : row == CatIDRow::category ? entry.category : entry.subCategory;
    };
    if (!isBatchMode()) {
        if (!dbRecord_ || !dbRecord_->ucsCatID || dbRecord_->ucsCatID->isEmpty()) return kEmDash;
        const auto entry = ucs().getCategoryInfo(*dbRecord_->ucsCatID);
        return entry ? pick(*entry) : kEmDash;
    }
    if (batchRecords_.empty()) return selectionSummaryText();
    // A missing CatID and an empty one count as equal here. Records holding null and "" therefore
    // agree and show the dash, while null next to a filled CatID falls back to the summary text.
    const QString first = batchRecords_.front().ucsCatID.value_or(QString());
    for (const AudioAsset& record : batchRecords_)
        if (record.ucsCatID.value_or(QString()) != first) return selectionSummaryText();
    if (first.isEmpty()) return kEmDash;
    // A CatID shared by the batch is shown as stored, without a lookup. The other two rows need
    // the lookup and fall back to the CatID itself when it finds no entry.
    if (row == CatIDRow::catID) return first;
    const auto entry = ucs().getCategoryInfo(first);
    return entry ? pick(*entry) : first;
}

QString InspectorModel::ucsCatIDValue() const { return ucsRowValue(CatIDRow::catID); }
QString InspectorModel::ucsCategoryValue() const { return ucsRowValue(CatIDRow::category); }
QString InspectorModel::ucsSubCategoryValue() const { return ucsRowValue(CatIDRow::subCategory); }

// Handles a pick from the selection list. The list closes in both cases, but picking a category
// heading assigns nothing; only an entry with a CatID goes on to be stored.
void InspectorModel::chooseUCSCategory(bool isCategory, const QString& catID) {
    setShowingUCSSelection(false);
    if (isCategory) return;
    if (!isBatchMode()) {
        if (!dbRecord_) return;
        // The record in memory is changed and announced before the save starts, so the rows show
        // the new CatID without waiting for the database.
        dbRecord_->ucsCatID = catID;
        emit stateChanged();
        saveRecord();
        return;
    }
    assignUCSCategory(catID, targetAssetIDs());
}

// Writes one CatID to the given ids and keeps the busy flag raised until the follow-up work is
// over. An empty list returns before the flag is raised, so nothing has to lower it.
QFuture<void> InspectorModel::assignUCSCategory(const QString& catID, std::vector<int64_t> ids) {
    ids = InspectorQueries::preparedIds(std::move(ids));
    if (ids.empty()) return finishedFuture();
    setApplyingBatchChange(true);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    pool()
        .asyncWrite([catID, ids](Connection& db) { InspectorQueries::storeCatID(db, catID, ids); })
        .then(this, [this, ids, done](Result<void> written) {
            // Shared by the two success paths below. The flag falls after both library
            // notifications and before the promise finishes, so a waiter finds the model idle
            // again.
            const auto finish = [this, done] {
                library().renewDatabaseChangedTrigger();
                library().notifyFolderTreeChanged();
                setApplyingBatchChange(false);
                done->finish();
            };
            if (!written) {
                alert(QStringLiteral("Failed to Save Data"), written.error());
                // The failure path skips the library notifications but must lower the flag itself,
                // or the model would stay marked as busy.
                setApplyingBatchChange(false);
                done->finish();
                return;
            }
            // The selection is looked at again after the write. If it is still a batch, the
            // records are fetched afresh so the rows stop comparing old CatIDs, and the finishing
            // steps wait for that fetch.
            if (targetAssetIDs().size() >= 2) {
                batchDraftValues_.clear();
                emit stateChanged();
                fetchBatchRecords(ids).then(this, finish);
                return;
            }
            finish();
        });
    return done->future();
}

// Yields the vectors stored for one asset, or nullopt both when the read fails, after an alert,
// and when no usable row remains. Callers can thus treat nullopt as "go on without audio".
QFuture<std::optional<Embeddings>> InspectorModel::fetchAllAudioVectors(int64_t id) {
    return readAsync([id](Connection& db) {
               Embeddings vectors = LibraryOps::readChunkVectors(db, id);
               // A row holding NaN or an infinity would poison every similarity it enters.
               std::size_t kept = 0;
               // Usable rows are packed towards the front in place. With rows 0, 1 and 2 where row
               // 1 holds a NaN, row 2 is copied over row 1 and kept ends at 2.
               for (std::size_t r = 0; r < vectors.rows; ++r) {
                   const float* row = vectors.row(r);
                   if (!std::all_of(row, row + vectors.cols, [](float v) { return std::isfinite(v); })) {
                       diag::warning("Asset " + std::to_string(id) + ": a stored vector holds non-finite values; it is left out");
                       continue;
                   }
                   // kept never passes r, so the target is an earlier row and no unread row is
                   // overwritten.
                   if (kept != r) std::copy(row, row + vectors.cols, vectors.row(kept));
                   ++kept;
               }
               // The row count and the value buffer must shrink together: two kept rows of 3
               // columns leave 6 values.
               vectors.rows = kept;
               vectors.values.resize(kept * vectors.cols);
               return vectors;
           })
        .then(this, [this](Result<Embeddings> vectors) -> std::optional<Embeddings> {
            if (!vectors) {
                alert(QStringLiteral("Failed to Load Audio Vector"), vectors.error());
                return std::nullopt;
            }
            if (vectors->rows == 0) return std::nullopt;
            return std::move(*vectors);
        });
}

// Fills the UCS fields of a copy of the shown record and adopts that copy only if something
// changed. The order is vectors, folder titles, bext description, then the autofill, which takes
// all three as optional hints.
QFuture<void> InspectorModel::autofillUCSFromMetadata() {
    if (!dbRecord_ || !dbRecord_->id) return finishedFuture();
    AudioAsset copy = *dbRecord_;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    fetchAllAudioVectors(*copy.id).then(this, [this, copy, done](std::optional<Embeddings> vectors) mutable {
        std::optional<QString> context;
        if (!currentFolderPaths_.empty()) {
            QStringList titles;
            // Entries without navigation are left out, such as the root label that
            // InspectorQueries::fetchLocationPaths puts in front. Folders > Ambience > Rain gives
            // "Ambience Rain".
            for (const BreadcrumbItem& item : currentFolderPaths_.front())
                if (item.navigation) titles << item.title;
            if (!titles.isEmpty()) context = titles.join(u' ');
        }
        std::optional<UCSParsedResult> parsed;
        // The description is read from the file on disk. If the file is not local, has an
        // unsupported extension, cannot be read or has no chunk, parsed stays empty and the
        // autofill continues without it.
        if (file_ && file_->absoluteURL && file_->absoluteURL->isLocalFile()) {
            const std::filesystem::path path(QFile::encodeName(file_->absoluteURL->toLocalFile()).toStdString());
            if (BEXTFileCodec::hasSupportedExtension(path))
                if (auto chunk = BEXTFileCodec::read(path); chunk && *chunk)
                    parsed = ucs().parseBEXTDescription(QString::fromStdString((*chunk)->description),
                                                        QString::fromStdString((*chunk)->originator),
                                                        QString::fromStdString((*chunk)->originatorReference));
        }
        const bool changed = ucs().autofillUCS(copy, context, true, vectors ? &*vectors : nullptr, parsed, false);
        if (changed) {
            // Another record may have been shown while the vectors loaded. Its fields must not be
            // overwritten with this result, so the result is then dropped and the promise just
            // finishes.
            if (dbRecord_ && dbRecord_->id == copy.id) {
                dbRecord_ = copy;
                emit stateChanged();
                diag::success("The UCS autofill finished and the record was saved");
                saveRecord().then(this, [done] { done->finish(); });
                return;
            }
        } else {
            diag::failure("The UCS autofill found nothing usable in the name, description, location or audio");
            if (deps_.beep) deps_.beep();
        }
        done->finish();
    });
    return done->future();
}

// Builds the name from the UCS fields and keeps the current extension, so the stem "A_B" on
// "old.wav" gives "A_B.wav". It returns nullopt when there is nothing to offer: a batch, no
// record, no stem, or a name that already matches.
std::optional<QString> InspectorModel::proposedUCSFileName() const {
    if (isBatchMode() || !dbRecord_) return std::nullopt;
    const AudioAsset& r = *dbRecord_;
    auto stem = UCSManager::generateUCSFilename(r.ucsCatID, r.ucsFxName, r.ucsCreatorID, r.ucsSourceID, r.ucsUserCategory,
                                                r.ucsVendorCategory, r.ucsUserData);
    if (!stem) return std::nullopt;
    const QString extension = extensionOf(r.fileName);
    const QString proposal = extension.isEmpty() ? *stem : *stem + u'.' + extension;
    if (proposal == r.fileName) return std::nullopt;
    return proposal;
}

QFuture<void> InspectorModel::renameToProposedUCSFileName() {
    const auto proposal = proposedUCSFileName();
    if (!proposal || isRenaming_) return finishedFuture();
    // A proposal exists only when a record is shown, so the check above also covers this
    // dereference. The new name is set in memory, and saveRecord carries out the rest.
    dbRecord_->fileName = *proposal;
    emit stateChanged();
    return saveRecord();
}

} // namespace vessa
