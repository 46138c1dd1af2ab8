// The inspector pane's state and operations, without widgets: the inputs the main view hands in
// (the focused row and the selected ids), what follows from them (targets, mode, summary, reload
// key), the load runs, the text bindings of the rows, and the saves of one record or of one field
// over several files. A new reload key supersedes the running load through a generation counter:
// a result or a failure of an older generation is dropped without a trace.
#pragma once

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"
#include "Extensions/VessaError.h"
#include "Features/Inspector/InspectorQueries.h"
#include "Features/Inspector/InspectorTypes.h"
#include "Services/Helper/SidebarNavigation.h"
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

struct InspectorModelDependencies {
    // Empty members take the process's shared objects.
    std::function<ConnectionPool&()> pool; // DatabaseManager::shared().dbPool()
    LibraryManager* library = nullptr;     // LibraryManager::shared()
    SearchViewModel* search = nullptr;     // none: no loaded results
    // Runs on the reader, inside the transaction, before every read of the pane (tests delay a
    // read through it).
    std::function<void()> beforeRead;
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

    // --- derived on every use ---
    std::vector<int64_t> targetAssetIDs() const;
    bool isBatchMode() const { return targetAssetIDs().size() >= 2; }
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
    QString lastKey_;

    std::optional<AudioAsset> dbRecord_;
    // The record as last read (or as the last save left it); saves diff against it.
    std::optional<AudioAsset> loadedRecord_;
    std::vector<AudioAsset> batchRecords_;
    std::map<BatchInspectorField, QString> batchDraftValues_;
    std::vector<AudioTag> currentTags_;
    std::vector<LocationPath> currentFolderPaths_;
    MetadataTab selectedTab_ = MetadataTab::metadata;
    bool isShowingAddTagPopover_ = false;
    bool isShowingUCSSelection_ = false;
    bool isRenaming_ = false;
    bool isApplyingBatchChange_ = false;

protected:
    bool isWritingToFile_ = false;

private:
    QFuture<void> currentLoad_;
    std::deque<PendingSave> saves_;
    bool saving_ = false;
};

} // namespace vessa
