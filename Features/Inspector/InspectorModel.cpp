/*
 * Turns the focused row and the selected ids into an ascending list of targets, loads their
 * records, tags and folder paths step by step, and writes edits back. setInputs builds a key from
 * the inputs and starts a load when the key has changed; each load takes a new generation number,
 * which its results must still match on arrival. Edits collect in dbRecord_ for one file or in
 * batchDraftValues_ for several, and reach the database only through the save methods. Saves of a
 * single record wait in a queue and run one at a time, with a rename on disk before the database
 * write when the name was edited.
 */
#include "Features/Inspector/InspectorModel.h"

#include "DataModels/AssetStore.h"
#include "Extensions/Diagnostics.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Library/JobChain.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Library/LibraryOps.h"

#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#include <algorithm>

namespace vessa {

namespace {

// Runs the steps one after another on `context`'s thread while `stillCurrent` holds; the future
// finishes after the last step, or as soon as the run is no longer current.
void runSequentially(QObject* context, std::shared_ptr<std::vector<std::function<QFuture<void>()>>> steps, size_t index,
                     std::function<bool()> stillCurrent, std::shared_ptr<QPromise<void>> done) {
    // Checked before each step, so a superseded run starts no further reads. The promise is
    // finished in that case too, which releases whoever waits on currentLoad().
    if (index >= steps->size() || !stillCurrent()) {
        done->finish();
        return;
    }
    QPointer<QObject> guard(context);
    (*steps)[index]().then(context, [=] {
        // stillCurrent reads a member of the model, so the guard has to be tested before the next
        // round calls it.
        if (!guard) {
            done->finish();
            return;
        }
        runSequentially(context, steps, index + 1, stillCurrent, done);
    });
}

} // namespace

InspectorModel::InspectorModel(InspectorModelDependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), currentLoad_(finishedFuture()) {}

InspectorModel::~InspectorModel() {
    // These saves will not run any more; finishing their promises releases the callers that hold
    // the futures from saveRecord.
    for (PendingSave& save : saves_) save.done->finish();
}

ConnectionPool& InspectorModel::pool() const { return deps_.pool ? deps_.pool() : DatabaseManager::shared().dbPool(); }
LibraryManager& InspectorModel::library() const { return deps_.library ? *deps_.library : LibraryManager::shared(); }


// ---------- inputs and derived values ----------

void InspectorModel::setInputs(std::optional<SearchResultFile> file, QSet<int64_t> selectedIds) {
    file_ = std::move(file);
    selectedIds_ = std::move(selectedIds);
    if (!selectedIds_.isEmpty()) {
        // The set's order is arbitrary. The sorted list is what the binary searches, the
        // comparison in listMatches and the reload key depend on.
        targets_.assign(selectedIds_.begin(), selectedIds_.end());
        std::sort(targets_.begin(), targets_.end());
    } else if (file_) {
        targets_ = {file_->id};
    } else {
        targets_.clear();
    }
    if (!file_) {
        // The empty state: a running load is cancelled; the loaded state stays until the next run.
        if (!lastKey_.isEmpty()) ++generation_;
        // With the key forgotten, the same selection loads again once a file is back.
        lastKey_.clear();
        emit stateChanged();
        return;
    }
    const QString key = selectionTaskID();
    // The same ids can come with changed row data, so the views are told to redraw although
    // nothing is read again.
    if (key == lastKey_) {
        emit stateChanged();
        return;
    }
    lastKey_ = key;
    startLoad();
}

QString InspectorModel::selectionSummaryText() const {
    const size_t count = targets_.size();
    return count == 1 ? QStringLiteral("1 file") : QString::number(count) + QStringLiteral(" files");
}

QString InspectorModel::selectionTaskID() const {
    // The focused id, a bar, then the targets in ascending order: file 7 with 3 and 7 selected
    // gives "7|3,7". File 7 gives "7|7" both when it alone is selected and when nothing is, so
    // going from one to the other causes no reload.
    QString key = file_ ? QString::number(file_->id) : QStringLiteral("none");
    key += u'|';
    const auto ids = targetAssetIDs();
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) key += u',';
        key += QString::number(ids[i]);
    }
    return key;
}

void InspectorModel::setSelectedMetadataTab(MetadataTab tab) {
    if (selectedTab_ == tab) return;
    selectedTab_ = tab;
    emit stateChanged();
}

void InspectorModel::setShowingAddTagPopover(bool showing) {
    if (isShowingAddTagPopover_ == showing) return;
    isShowingAddTagPopover_ = showing;
    emit stateChanged();
}

void InspectorModel::setShowingUCSSelection(bool showing) {
    if (isShowingUCSSelection_ == showing) return;
    isShowingUCSSelection_ = showing;
    emit stateChanged();
}

void InspectorModel::setRenaming(bool renaming) {
    if (isRenaming_ == renaming) return;
    isRenaming_ = renaming;
    emit stateChanged();
}

// ---------- loading ----------

void InspectorModel::startLoad() {
    // Raised before anything else, so that results still under way for the previous selection no
    // longer match.
    const uint64_t generation = ++generation_;
    // The old values go at once rather than when the new ones arrive; otherwise the pane would
    // show, and let the user edit, the previous file's data under the new selection.
    dbRecord_.reset();
    loadedRecord_.reset();
    batchRecords_.clear();
    batchDraftValues_.clear();
    currentTags_.clear();
    currentFolderPaths_.clear();
    emit stateChanged();

    auto steps = std::make_shared<std::vector<std::function<QFuture<void>()>>>();
    const auto targets = targetAssetIDs();
    // A plain id and a flag rather than an optional: GCC 12 took the optional's value captured
    // below for one that may be read uninitialised.
    const bool hasFocus = file_.has_value();
    // The 0 is only a filler: the steps that use this id are added only when there is a focused
    // file.
    const int64_t focused = hasFocus ? file_->id : 0;
    if (targets.size() < 2) { // out of batch mode, no room for thousands of records is kept
        batchRecords_ = {};
        spareRecords_ = {};
    }
    if (targets.size() >= 2) {
        steps->push_back([this, targets] { return fetchBatchRecords(targets); });
        steps->push_back([this, targets] { return fetchCommonTags(targets); });
        // Even with several targets, the folder paths shown are those of the focused file alone.
        if (hasFocus) steps->push_back([this, focused] { return fetchCurrentFolders(focused); });
    } else if (hasFocus) {
        steps->push_back([this, focused] { return fetchDatabaseRecord(focused); });
        steps->push_back([this, focused] { return fetchCurrentTags(focused); });
        steps->push_back([this, focused] { return fetchCurrentFolders(focused); });
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Set before the first step starts, so currentLoad() already refers to this run while its
    // reads are under way.
    currentLoad_ = done->future();
    runSequentially(this, steps, 0, [this, generation] { return generation == generation_; }, done);
}

bool InspectorModel::singleMatches(uint64_t generation, int64_t id) const {
    // The id is tested besides the generation because the fetch methods can also be called
    // directly: a read for file 5 while file 7 has the focus is dropped although no new load has
    // begun.
    return generation == generation_ && file_ && file_->id == id;
}

bool InspectorModel::listMatches(uint64_t generation, const std::vector<int64_t>& ids) const {
    // Compares element by element, so the same ids in another order do not match; callers compare
    // their prepared list with the ascending targets.
    return generation == generation_ && ids == targets_;
}

void InspectorModel::alert(const QString& title, const VessaError& error) {
    showSystemAlert(title, AlertStyle::critical, LibraryOps::unexpectedError(error.description()));
}

QFuture<void> InspectorModel::fetchDatabaseRecord(int64_t id) {
    // Taken when the read begins and compared when its result arrives; a selection change in
    // between makes the two differ.
    const uint64_t generation = generation_;
    return readAsync([id](Connection& db) { return InspectorQueries::fetchRecord(db, id); })
        .then(this, [this, generation, id](Result<std::optional<AudioAsset>> record) {
            if (!singleMatches(generation, id)) return;
            if (!record) {
                // A cancelled read is no failure to report, and the record already shown stays as
                // it is.
                if (record.error().kind() == VessaError::Kind::cancelled) return;
                dbRecord_.reset();
                loadedRecord_.reset();
                emit stateChanged();
                alert(QStringLiteral("Failed to Load File"), record.error());
                return;
            }
            // Two copies of one record: dbRecord_ takes the user's edits, while loadedRecord_
            // stays as read and is the baseline a save is compared with. Edits not saved before
            // this point are replaced.
            dbRecord_ = *record;
            loadedRecord_ = *record;
            emit stateChanged();
        });
}

QFuture<void> InspectorModel::fetchCurrentTags(int64_t id) {
    const uint64_t generation = generation_;
    return readAsync([id](Connection& db) { return InspectorQueries::fetchTags(db, id); })
        .then(this, [this, generation, id](Result<std::vector<AudioTag>> tags) {
            if (!singleMatches(generation, id)) return;
            if (!tags) {
                // After a failure the tags held so far remain; only the alert tells the user.
                if (tags.error().kind() != VessaError::Kind::cancelled) alert(QStringLiteral("Failed to Load Tags"), tags.error());
                return;
            }
            currentTags_ = std::move(*tags);
            emit stateChanged();
        });
}

QFuture<void> InspectorModel::fetchCurrentFolders(int64_t id) {
    const uint64_t generation = generation_;
    return readAsync([id](Connection& db) { return InspectorQueries::fetchLocationPaths(db, id); })
        .then(this, [this, generation, id](Result<std::vector<LocationPath>> paths) {
            if (!singleMatches(generation, id)) return;
            if (!paths) {
                if (paths.error().kind() != VessaError::Kind::cancelled)
                    alert(QStringLiteral("Failed to Load Locations"), paths.error());
                return;
            }
            currentFolderPaths_ = std::move(*paths);
            emit stateChanged();
        });
}

QFuture<void> InspectorModel::fetchBatchRecords(std::vector<int64_t> ids) {
    ids = InspectorQueries::preparedIds(std::move(ids));
    if (ids.empty()) return finishedFuture();
    const uint64_t generation = generation_;
    // The spare vector is handed to the reader and comes back filled as the result, so
    // spareRecords_ holds nothing useful until this read has been applied. The lambda is mutable
    // because it gives the vector away.
    return readAsync([ids, spare = std::move(spareRecords_)](Connection& db) mutable {
               return InspectorQueries::fetchBatchRecords(db, ids, std::move(spare));
           })
        .then(this, [this, generation, ids](QFuture<Result<std::vector<AudioAsset>>> read) {
            if (!listMatches(generation, ids)) return;
            // Moved out of the future: thousands of records are not copied on the GUI thread.
            Result<std::vector<AudioAsset>> records = read.takeResult();
            if (!records) {
                if (records.error().kind() == VessaError::Kind::cancelled) return;
                batchRecords_.clear();
                emit stateChanged();
                alert(QStringLiteral("Failed to Load File"), records.error());
                return;
            }
            std::swap(batchRecords_, *records);
            records->clear(); // the replaced records go; their room is kept for the next read
            spareRecords_ = std::move(*records);
            emit stateChanged();
        });
}

QFuture<void> InspectorModel::fetchCommonTags(std::vector<int64_t> ids) {
    ids = InspectorQueries::preparedIds(std::move(ids));
    if (ids.empty()) return finishedFuture();
    const uint64_t generation = generation_;
    return readAsync([ids](Connection& db) { return InspectorQueries::fetchCommonTags(db, ids); })
        .then(this, [this, generation, ids](QFuture<Result<std::vector<AudioTag>>> read) {
            if (!listMatches(generation, ids)) return;
            Result<std::vector<AudioTag>> tags = read.takeResult();
            if (!tags) {
                if (tags.error().kind() != VessaError::Kind::cancelled) alert(QStringLiteral("Failed to Load Tags"), tags.error());
                return;
            }
            // The tags shared by several files go into the same member as the tags of one file, so
            // the views read one list in both modes.
            currentTags_ = std::move(*tags);
            emit stateChanged();
        });
}

std::map<int64_t, SearchResultFile> InspectorModel::selectedResultFilesById() const {
    std::map<int64_t, SearchResultFile> byId;
    const auto targets = targetAssetIDs();
    // Relies on the targets being ascending.
    const auto isTarget = [&](int64_t id) { return std::binary_search(targets.begin(), targets.end(), id); };
    if (deps_.search)
        for (const SearchResultFile& row : deps_.search->results())
            if (isTarget(row.id)) byId.emplace(row.id, row);
    // The focused file replaces a row of the same id from the search results, and it is included
    // even when the results do not hold it.
    if (file_ && isTarget(file_->id)) byId.insert_or_assign(file_->id, *file_);
    return byId;
}

QFuture<Result<std::map<int64_t, AudioAsset>>> InspectorModel::fetchAudioAssetsById(std::vector<int64_t> ids) {
    ids = InspectorQueries::preparedIds(std::move(ids));
    if (ids.empty()) return finishedFuture(Result<std::map<int64_t, AudioAsset>>());
    return readAsync([ids](Connection& db) { return InspectorQueries::fetchAssetsById(db, ids); });
}

// ---------- bindings ----------

QString InspectorModel::extensionOf(const QString& fileName) {
    // lastIndexOf gives -1 without a dot and 0 for a name like ".hidden"; both mean no extension,
    // as does a dot at the very end. "take.1.wav" gives "wav".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == fileName.size() - 1) return {};
    return fileName.mid(dot + 1);
}

QString InspectorModel::baseNameOf(const QString& fileName) {
    // The extra 1 is the dot: "take.1.wav" has 10 characters, and 10 - 3 - 1 = 6 leaves "take.1".
    const QString extension = extensionOf(fileName);
    return extension.isEmpty() ? fileName : fileName.left(fileName.size() - extension.size() - 1);
}

QString InspectorModel::fileExtension() const { return dbRecord_ ? extensionOf(dbRecord_->fileName) : QString(); }

TextBinding InspectorModel::fileNameBinding() {
    // Both functions capture the model, so a binding must not be used after the model is gone.
    // Writing changes only the record in memory; saveRecord stores it.
    return TextBinding{
        [this] { return dbRecord_ ? baseNameOf(dbRecord_->fileName) : QString(); },
        [this](const QString& text) {
            if (!dbRecord_) return;
            // The extension is taken from the current name and put back after the typed text, so
            // editing cannot change the file type: "snare" typed over "kick.wav" gives
            // "snare.wav", and "snare.aif" gives "snare.aif.wav".
            const QString extension = extensionOf(dbRecord_->fileName);
            dbRecord_->fileName = extension.isEmpty() ? text : text + u'.' + extension;
        },
    };
}

TextBinding InspectorModel::editableStringBinding(BatchInspectorField field) {
    return TextBinding{
        [this, field]() -> QString {
            if (!isBatchMode()) return dbRecord_ ? fieldOf(*dbRecord_, field).value_or(QString()) : QString();
            // A draft wins over the stored values, even an empty one; otherwise a field the user
            // has just cleared would show its old text again.
            if (const auto draft = batchDraftValues_.find(field); draft != batchDraftValues_.end()) return draft->second;
            const BatchStringStatus status = batchStatus(field);
            return status.kind == BatchStringStatus::Kind::uniform ? status.text : QString();
        },
        [this, field](const QString& text) {
            if (!isBatchMode()) {
                if (!dbRecord_) return;
                // Cleared text is held as no value rather than as an empty string.
                fieldOf(*dbRecord_, field) = text.isEmpty() ? std::nullopt : std::optional(text);
                return;
            }
            // Here the empty text is kept as it is: an entry in the map means the field was
            // edited, and saveBatchField turns the empty text into no value.
            batchDraftValues_[field] = text;
        },
    };
}

BatchStringStatus InspectorModel::batchStatus(BatchInspectorField field) const {
    if (batchRecords_.empty()) return {};
    const QString first = fieldOf(batchRecords_.front(), field).value_or(QString());
    // An empty first value needs its own pass: one record with text makes the field mixed, but if
    // none has any, the result is the default status and not a uniform empty text.
    if (first.isEmpty()) {
        for (const AudioAsset& record : batchRecords_)
            if (!fieldOf(record, field).value_or(QString()).isEmpty()) return {BatchStringStatus::Kind::mixed, {}};
        return {};
    }
    // Comparing with the first value is enough; the first record that differs ends the search.
    for (const AudioAsset& record : batchRecords_)
        if (!equalAsUnicodeText(fieldOf(record, field).value_or(QString()), first)) return {BatchStringStatus::Kind::mixed, {}};
    return {BatchStringStatus::Kind::uniform, first};
}

QString InspectorModel::placeholder(BatchInspectorField field, const QString& fallback) const {
    if (!isBatchMode()) return fallback;
    // Differing values cannot be shown in one row, so the row shows how many files it stands for,
    // such as "3 files".
    return batchStatus(field).kind == BatchStringStatus::Kind::mixed ? selectionSummaryText() : fallback;
}

// ---------- saving ----------

void InspectorModel::saveEditableField(BatchInspectorField field) {
    if (!isBatchMode()) {
        saveRecord();
        return;
    }
    const auto draft = batchDraftValues_.find(field);
    // No draft means the field was not touched. Stopping here keeps a mere visit to the field from
    // writing to every target.
    if (draft == batchDraftValues_.end()) return;
    saveBatchField(field, draft->second);
}

std::optional<QString> InspectorModel::refusalOfFileName(const QString& fileName) {
    // These two categories hold the Unicode line and paragraph separators, U+2028 and U+2029. The
    // remaining name rules are left to refusalOfName.
    for (const QChar c : fileName)
        if (c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return QStringLiteral("A name may not contain line breaks.");
    return LibraryOps::refusalOfName(fileName);
}

QFuture<void> InspectorModel::saveRecord() {
    if (!dbRecord_ || !file_) return finishedFuture();
    // Copied at the time of the call, so typing that goes on while the save waits is not mixed
    // into it. Without a loaded record the copy serves as its own baseline.
    PendingSave save{*dbRecord_, loadedRecord_.value_or(*dbRecord_), std::make_shared<QPromise<void>>()};
    save.done->start();
    // Fetched before the save is moved into the queue, after which the local one no longer holds
    // the promise.
    QFuture<void> done = save.done->future();
    saves_.push_back(std::move(save));
    // While a save is running, the new one just waits: finishSave starts the next.
    if (!saving_) runNextSave();
    return done;
}

void InspectorModel::runNextSave() {
    if (saves_.empty()) {
        saving_ = false;
        return;
    }
    // Stays set from the first save until the queue is found empty, so two saves cannot overlap.
    saving_ = true;
    PendingSave save = std::move(saves_.front());
    saves_.pop_front();
    performSave(std::move(save));
}

void InspectorModel::finishSave(const PendingSave& save) {
    // Each path through performSave has to end here once. A path that did not would leave saving_
    // set, and the saves queued behind it would wait forever.
    save.done->finish();
    runNextSave();
}

void InspectorModel::performSave(PendingSave save) {
    const int64_t id = save.copy.id.value_or(0);
    // Whether the name was edited is decided now, against the name the library holds, so that a
    // second Return queued behind a rename does not rename again.
    readAsync([id](Connection& db) { return AssetStore::fileNameOf(db, id); })
        .then(this, [this, save = std::move(save), id](Result<std::optional<QString>> stored) mutable {
            // If the read fails or finds no row, the name known when the save was requested stands
            // in.
            const QString storedName = stored && *stored ? **stored : save.loadedAtCall.fileName;
            // An earlier save in the queue may have changed the baseline since this one was
            // requested. The current one is taken, so that the comparison is made against what
            // that save left behind.
            if (loadedRecord_ && loadedRecord_->id == save.copy.id) save.loadedAtCall = *loadedRecord_;
            const bool nameEdited = !equalAsUnicodeText(storedName, save.copy.fileName);
            const auto fail = [this, id, nameEdited, storedName](const VessaError& error) {
                if (nameEdited) {
                    // The name in the pane goes back to the one the library held when this save
                    // began, but only while the same record is shown; edits to other fields stay
                    // for another try.
                    if (dbRecord_ && dbRecord_->id == id) dbRecord_->fileName = storedName;
                    setRenaming(false);
                }
                emit stateChanged();
                alert(QStringLiteral("Failed to Save Data"), error);
            };
            // The database half of the save, used directly when the name is unchanged and after a
            // successful rename otherwise. It captures copies because it runs on after this
            // continuation has returned.
            const auto store = [this, save, id, nameEdited, fail] {
                AudioAsset loaded = save.loadedAtCall;
                pool()
                    .asyncWrite([copy = save.copy, loaded](Connection& db) { return InspectorQueries::storeEditedRecord(db, copy, loaded); })
                    .then(this, [this, save, id, nameEdited, fail](Result<AudioAsset> written) {
                        if (!written) {
                            fail(written.error());
                            finishSave(save);
                            return;
                        }
                        diag::success(std::string("Saved the record and the full-text index") +
                                      (nameEdited ? "; the file has its new name on disk as well" : ""));
                        if (nameEdited) setRenaming(false);
                        // The stored record becomes the new baseline, so the next save compares
                        // with what the database now holds.
                        if (loadedRecord_ && loadedRecord_->id == id) loadedRecord_ = *written;
                        library().renewDatabaseChangedTrigger();
                        // The save counts as finished only after the record has been read back;
                        // the next one in the queue therefore starts from the refreshed state.
                        fetchDatabaseRecord(id).then(this, [this, save] { finishSave(save); });
                    });
            };
            if (!nameEdited) {
                store();
                return;
            }
            // Checked before the disk is touched; a refused name takes the same failure path as an
            // error, with the alert and the old name restored.
            if (const auto refusal = refusalOfFileName(save.copy.fileName)) {
                fail(VessaError::invalidArgument(refusal->toStdString()));
                finishSave(save);
                return;
            }
            setRenaming(true);
            // The rename comes first and the other fields wait for it: if it fails, nothing of
            // this save is written to the record.
            library().renameAssetFile(id, save.copy.fileName).then(this, [this, save, id, fail, store](Result<void> renamed) {
                if (!renamed) {
                    fail(renamed.error());
                    finishSave(save);
                    return;
                }
                // Disk and library now hold the new name: a later failure must not rename back.
                if (loadedRecord_ && loadedRecord_->id == id) loadedRecord_->fileName = save.copy.fileName;
                store();
            });
        });
}

QFuture<bool> InspectorModel::saveBatchField(BatchInspectorField field, const QString& value) {
    const auto ids = targetAssetIDs();
    if (ids.empty()) return finishedFuture(false);
    const std::optional<QString> stored = value.isEmpty() ? std::nullopt : std::optional(value);
    // The selection can change while the write runs; this number tells afterwards whether the pane
    // still shows these targets.
    const uint64_t generation = generation_;
    return pool()
        .asyncWrite([field, stored, ids](Connection& db) { InspectorQueries::storeBatchField(db, field, stored, ids); })
        .then(this, [this, field, stored, ids, generation](Result<void> written) {
            if (!written) {
                alert(QStringLiteral("Failed to Save Data"), written.error());
                // The draft is kept after a failure, and the false stops a chain of draft saves.
                return false;
            }
            // Only the pane's copy depends on the generation. The database has changed either way,
            // so the notifications below are sent even when the user has moved on.
            if (generation == generation_) {
                applyBatchFieldValue(field, stored, ids);
                batchDraftValues_.erase(field);
                emit stateChanged();
            }
            library().renewDatabaseChangedTrigger();
            library().notifyFolderTreeChanged();
            return true;
        });
}

void InspectorModel::applyBatchFieldValue(BatchInspectorField field, const std::optional<QString>& value,
                                          const std::vector<int64_t>& ids) {
    // The ids come from targetAssetIDs (ascending): a search per record, not a scan.
    std::vector<int64_t> sorted = ids;
    // The method can be called with ids in another order, which would break the binary search.
    if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());
    // Records without an id, or with one outside the list, keep their value.
    for (AudioAsset& record : batchRecords_)
        if (record.id && std::binary_search(sorted.begin(), sorted.end(), *record.id)) fieldOf(record, field) = value;
    emit stateChanged();
}

QFuture<bool> InspectorModel::savePendingBatchDraftValues() {
    // A copy of the drafts, because each successful save erases its entry from the map while the
    // chain is still going through them.
    std::vector<std::pair<BatchInspectorField, QString>> entries(batchDraftValues_.begin(), batchDraftValues_.end());
    // Having nothing to save counts as success, so a caller can go on.
    if (entries.empty()) return finishedFuture(true);
    return saveDraftsFrom(std::move(entries), 0);
}

QFuture<bool> InspectorModel::saveDraftsFrom(std::vector<std::pair<BatchInspectorField, QString>> entries, size_t index) {
    if (index >= entries.size()) return finishedFuture(true);
    // Copies, not references: the list is moved into the continuation below while the save still
    // needs both values.
    const auto [field, text] = entries[index];
    // Saves one field and goes on to the next from its continuation, so the writes never run side
    // by side. The first failure ends the chain and leaves the later drafts unsaved. As the
    // continuation itself returns a future, unwrap() turns the nested pair into one.
    return saveBatchField(field, text)
        .then(this, [this, entries = std::move(entries), index](bool saved) mutable {
            if (!saved) return finishedFuture(false);
            return saveDraftsFrom(std::move(entries), index + 1);
        })
        .unwrap();
}

} // namespace vessa
