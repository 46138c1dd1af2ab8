// The inspector pane's state and operations, without widgets: the inputs the main view hands in
// (the focused row and the selected ids), what follows from them (targets, mode, summary, reload
// key), the load runs, the text bindings of the rows, and the saves of one record or of one field
// over several files. A new reload key supersedes the running load through a generation counter:
// a result or a failure of an older generation is dropped without a trace.
#pragma once

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "DataModels/SidebarNavigation.h"
#include "Extensions/VessaError.h"
#include "Features/Inspector/InspectorQueries.h"
#include "Features/Inspector/InspectorTypes.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Search/SearchResultFile.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vessa {

class ConnectionPool;
class LibraryManager;
class SearchViewModel;
class UCSManager;
struct Embeddings;

struct InspectorModelDependencies {
    // Empty members take the process's shared objects.
    std::function<ConnectionPool&()> pool; // DatabaseManager::shared().dbPool()
    LibraryManager* library = nullptr;     // LibraryManager::shared()
    SearchViewModel* search = nullptr;     // none: no loaded results
    // Runs on the reader, inside the transaction, before every read of the pane (tests delay a
    // read through it).
    std::function<void()> beforeRead;
    // A root folder's bookmark to its directory; empty: resolveRegularURL on the pool.
    std::function<std::optional<QString>(const QByteArray&)> resolveBookmark;
    // The UCS catalogue; none: UCSManager::shared().
    const UCSManager* ucs = nullptr;
    // The system beep of an autofill that found nothing; the pane installs QApplication::beep.
    std::function<void()> beep;
};

// One file that failed during a write of several files.
struct MetadataWriteFailure {
    QString fileName;
    QString path; // or "Path unavailable"
    QString reason;
    bool operator==(const MetadataWriteFailure&) const = default;
};

// A row's text binding: the owner's read and write of one text.
struct TextBinding {
    std::function<QString()> read;
    std::function<void(const QString&)> write;
};

class InspectorModel : public QObject {
    Q_OBJECT
public:
    explicit InspectorModel(InspectorModelDependencies dependencies = {}, QObject* parent = nullptr);
    ~InspectorModel() override;

    // --- inputs (main view, on every change) ---
    void setInputs(std::optional<SearchResultFile> file, QSet<int64_t> selectedIds);
    const std::optional<SearchResultFile>& file() const { return file_; }
    const QSet<int64_t>& selectedFileIDs() const { return selectedIds_; }

    // --- derived from the inputs ---
    // Kept from the last setInputs: the views ask for it on every repaint.
    const std::vector<int64_t>& targetAssetIDs() const { return targets_; }
    bool isBatchMode() const { return targets_.size() >= 2; }
    QString selectionSummaryText() const;
    QString selectionTaskID() const;

    // --- state ---
    const std::optional<AudioAsset>& dbRecord() const { return dbRecord_; }
    const std::vector<AudioAsset>& batchRecords() const { return batchRecords_; }
    const std::map<BatchInspectorField, QString>& batchDraftValues() const { return batchDraftValues_; }
    const std::vector<AudioTag>& currentTags() const { return currentTags_; }
    const std::vector<LocationPath>& currentFolderPaths() const { return currentFolderPaths_; }
    MetadataTab selectedMetadataTab() const { return selectedTab_; }
    void setSelectedMetadataTab(MetadataTab tab);
    bool isRenaming() const { return isRenaming_; }
    bool isWritingToFile() const { return isWritingToFile_; }
    bool isApplyingBatchChange() const { return isApplyingBatchChange_; }
    bool isShowingAddTagPopover() const { return isShowingAddTagPopover_; }
    void setShowingAddTagPopover(bool showing);
    bool isShowingUCSSelection() const { return isShowingUCSSelection_; }
    void setShowingUCSSelection(bool showing);
    // Finishes when the current load run has ended (or was superseded).
    QFuture<void> currentLoad() const { return currentLoad_; }

    // --- loading ---
    QFuture<void> fetchDatabaseRecord(int64_t id);
    QFuture<void> fetchCurrentTags(int64_t id);
    QFuture<void> fetchCurrentFolders(int64_t id);
    QFuture<void> fetchBatchRecords(std::vector<int64_t> ids);
    QFuture<void> fetchCommonTags(std::vector<int64_t> ids);
    std::map<int64_t, SearchResultFile> selectedResultFilesById() const;
    QFuture<Result<std::map<int64_t, AudioAsset>>> fetchAudioAssetsById(std::vector<int64_t> ids);

    // --- editing ---
    TextBinding fileNameBinding();
    TextBinding editableStringBinding(BatchInspectorField field);
    // The loaded record's extension ("" without a record or an extension).
    QString fileExtension() const;
    BatchStringStatus batchStatus(BatchInspectorField field) const;
    QString placeholder(BatchInspectorField field, const QString& fallback) const;

    // --- saving ---
    void saveEditableField(BatchInspectorField field);
    // Queues the save of the loaded record; saves run one after another. The future finishes
    // when this save has ended (stored, refused or failed).
    QFuture<void> saveRecord();
    QFuture<bool> saveBatchField(BatchInspectorField field, const QString& value);
    void applyBatchFieldValue(BatchInspectorField field, const std::optional<QString>& value, const std::vector<int64_t>& ids);
    QFuture<bool> savePendingBatchDraftValues();

    // --- writing into files ---
    // The write button: stores the pending edits and writes the targets' metadata into their
    // files, one file after another on a worker, then reports. A press while a write runs does
    // nothing.
    QFuture<void> saveAndWriteToFile();
    QFuture<void> saveAndWriteToFiles();
    // Writes one file (any thread) and stores its new fingerprint and size in its row.
    Result<void> writeMetadata(const AudioAsset& record, const SearchResultFile& file) const;
    static QString metadataWriteFailureMessage(int successCount, const std::vector<MetadataWriteFailure>& failures);
    static QString sourceFolderAccessDeniedText();

    // --- UCS ---
    QString ucsCatIDValue() const;
    QString ucsCategoryValue() const;
    QString ucsSubCategoryValue() const;
    // A pick of the category browser: a category node changes nothing; a subcategory sets the
    // CatID of the one record (and saves it) or of every target.
    void chooseUCSCategory(bool isCategory, const QString& catID);
    QFuture<void> assignUCSCategory(const QString& catID, std::vector<int64_t> ids);
    QFuture<void> autofillUCSFromMetadata();
    // The asset's chunk embeddings as one [n, 1024] matrix; none without any (or after the
    // alert of a failed read).
    QFuture<std::optional<Embeddings>> fetchAllAudioVectors(int64_t id);
    void setBeep(std::function<void()> beep) { deps_.beep = std::move(beep); }
    bool hasBeep() const { return static_cast<bool>(deps_.beep); }

    // --- tags ---
    // A chip's remove action: one file or every target, decided now.
    void removeTagChip(const AudioTag& tag);
    QFuture<void> removeTagFromAsset(const AudioTag& tag);
    QFuture<void> removeTag(const AudioTag& tag, std::vector<int64_t> ids);
    // Reloads the pane's tags and the affected result rows (the popover's onTagChanged too).
    QFuture<void> refreshSelectionAfterTagChange();

    // --- rename preview ---
    // The UCS file name proposed for the one loaded record, or none when the section is hidden.
    std::optional<QString> proposedUCSFileName() const;
    // Gives the record the proposed name and saves it (with the name checks and the no-replace move).
    QFuture<void> renameToProposedUCSFileName();

    // --- locations ---
    void requestNavigation(const SidebarNavigation& navigation) { emit navigationRequested(navigation); }

    // Name parts by the path-extension rule: the text after the last dot, none for a name whose
    // only dot is its first character.
    static QString extensionOf(const QString& fileName);
    static QString baseNameOf(const QString& fileName);
    // Why a new file name is refused before any move, or none.
    static std::optional<QString> refusalOfFileName(const QString& fileName);

signals:
    // Any state above changed; the view redraws from the model.
    void stateChanged();
    // A folder crumb was clicked: the main view sets its sidebar selection.
    void navigationRequested(const vessa::SidebarNavigation& navigation);

protected:
    ConnectionPool& pool() const;
    LibraryManager& library() const;
    // A read of the pane on the pool, after the test seam.
    template <typename F>
    auto readAsync(F work);
    // Whether a result of generation `generation` may still be applied.
    bool singleMatches(uint64_t generation, int64_t id) const;
    bool listMatches(uint64_t generation, const std::vector<int64_t>& ids) const;
    void alert(const QString& title, const VessaError& error);
    void setRenaming(bool renaming);
    void setWritingToFile(bool writing);
    void setApplyingBatchChange(bool applying);
    const UCSManager& ucs() const;
    enum class CatIDRow { catID, category, subCategory };
    QString ucsRowValue(CatIDRow row) const;

    uint64_t generation_ = 0;

private:
    struct PendingSave {
        AudioAsset copy;
        AudioAsset loadedAtCall;
        std::shared_ptr<QPromise<void>> done;
    };
    void startLoad();
    void runNextSave();
    void performSave(PendingSave save);
    void finishSave(const PendingSave& save);
    QFuture<bool> saveDraftsFrom(std::vector<std::pair<BatchInspectorField, QString>> entries, size_t index);

    InspectorModelDependencies deps_;
    std::optional<SearchResultFile> file_;
    QSet<int64_t> selectedIds_;
    std::vector<int64_t> targets_; // the selection ascending, else the focused file
    QString lastKey_;

    std::optional<AudioAsset> dbRecord_;
    // The record as last read (or as the last save left it); saves diff against it.
    std::optional<AudioAsset> loadedRecord_;
    std::vector<AudioAsset> batchRecords_;
    // Empty, with the room of the records last replaced: the next batch read fills it, so a
    // reload of thousands of records does not map and fault in fresh memory every time.
    std::vector<AudioAsset> spareRecords_;
    std::map<BatchInspectorField, QString> batchDraftValues_;
    std::vector<AudioTag> currentTags_;
    std::vector<LocationPath> currentFolderPaths_;
    MetadataTab selectedTab_ = MetadataTab::metadata;
    bool isShowingAddTagPopover_ = false;
    bool isShowingUCSSelection_ = false;
    bool isRenaming_ = false;
    bool isApplyingBatchChange_ = false;

protected:
    bool isWritingToFile_ = false; // set through setWritingToFile

private:
    QFuture<void> currentLoad_;
    std::deque<PendingSave> saves_;
    bool saving_ = false;
};

template <typename F>
auto InspectorModel::readAsync(F work) {
    return pool().asyncRead([hook = deps_.beforeRead, work = std::move(work)](Connection& db) mutable {
        if (hook) hook();
        return work(db);
    });
}

} // namespace vessa
