// The file list of the main window: the result table with its three layers (empty state,
// searching indicator, paging indicator), wired to the search state model (sorting through the
// criteria, paging, highlight words, the Score column), the selection, drags out, the row menu
// with its removals and re-typing, the stored column layout and the current folder of the scope.
#pragma once

#include "DataModels/Folder.h"
#include "Features/FileList/FileListActions.h"
#include "Features/FileList/FileListColumns.h"
#include "Features/FileList/RowDrag.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace vessa {

class EditorListSource;
class FolderTreeSource;
class LibraryManager;
class ResultsTableModel;
class ResultsTableView;
class SearchViewModel;
class SelectionState;
class Settings;
class ConnectionPool;

struct FileListViewDependencies {
    // Empty members take the process's shared objects.
    LibraryManager* library = nullptr;            // LibraryManager::shared()
    std::function<ConnectionPool&()> pool;        // DatabaseManager::shared().dbPool()
    Settings* settings = nullptr;                 // Settings::shared()
    FolderTreeSource* collections = nullptr;      // FolderViewModel::shared() with the shared hub; else none
    EditorListSource* editors = nullptr;          // sharedEditorListSource() when the menu opens
    UCSLookup ucs;                                // sharedUCSLookup()
    RowDrag::BookmarkResolver resolveBookmark;    // RowDrag::libraryBookmarkResolver()
    std::function<void()> togglePlayback;         // the preview player's play/pause
    std::function<void(const QString& message)> toast; // ToastManager::shared(), 3 s
    // Shows the row menu; the default runs it modally at the position.
    std::function<void(QMenu* menu, const QPoint& globalPosition)> showMenu;
};

class FileListView : public QWidget {
    Q_OBJECT
public:
    FileListView(SearchViewModel* search, SelectionState* selection, FileListViewDependencies dependencies = {},
                 QWidget* parent = nullptr);
    ~FileListView() override;

    ResultsTableView* table() const { return table_; }
    ResultsTableModel* model() const { return model_; }
    FileListActions* actions() const { return actions_; }
    SearchViewModel* search() const { return search_; }
    const std::optional<Folder>& currentFolder() const { return currentFolder_; }

    // The layers, for tests and the snapshot tool. Each is built the first time it shows or is
    // asked for: until then it counts as hidden.
    QWidget* emptyState();
    // Whether the library has no folder yet (the empty state then says so).
    bool isLibraryEmpty() const;
    QWidget* searchingIndicator();
    QWidget* pagingIndicator();
    bool isTableDimmed() const;

    // Reads the scope's folder row; applied only while the scope is still that folder.
    QFuture<void> refreshCurrentFolder(const SearchScope& scope);
    // The header click of a column: three criteria writes (option, direction, trigger).
    void sortByHeader(FileListColumn column);
    // The row menu of a loaded row (the caller owns it).
    QMenu* makeRowMenu(int row);
    // Asks to confirm a removal and runs it on "Remove"/"Delete from Disk".
    QFuture<void> confirmRemoval(QSet<qint64> targets, DeleteActionType type);
    // What a drag from that row carries.
    QList<FileDragItem> dragItems(const SearchResultFile& start);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void criteriaChanged();
    void updateSortMark();
    void updateLayers();
    void saveColumnLayout();
    bool debugEnabled() const;
    void placeLayers();
    void ensureLayers(bool empty, bool searching, bool paging);

    SearchViewModel* search_;
    SelectionState* selection_;
    FileListViewDependencies deps_;
    ResultsTableModel* model_;
    ResultsTableView* table_;
    FileListActions* actions_;
    QWidget* dim_; // the veil over the table
    QWidget* emptyState_ = nullptr;
    QWidget* searchingIndicator_ = nullptr;
    QWidget* pagingIndicator_ = nullptr;
    std::optional<Folder> currentFolder_;
    SearchScope lastScope_;
    QUuid lastTrigger_;
    QString lastHighlightText_;
    SearchTarget lastHighlightTarget_ = SearchTarget::all;
    bool highlightPrimed_ = false;
};

} // namespace vessa
