// The main window's content once the launch gate lets the user in: the sidebar beside the content
// area, and in the content area either the tag page, the UCS page or the browsing area (the list
// column with the backup banner, search header, navigation bar and file list; the inspector beside
// it; the preview pane under both), in three splits whose fractions are kept in the settings.
// It owns the search model, the sidebar selection and the file selection, turns each new
// selection into search criteria, shows the inspector and the preview only for a focused result,
// hands the selected results to the insertion context in result order, draws the toast layer on
// top, and when it comes on screen runs the launch checks and starts the local API server when
// that is switched on. Its one key is Tab: it moves the focus from pane to pane (sidebar, search
// field, list, inspector, preview) rather than through every control, while the list keeps the
// arrows and Space and the inspector's fields still take Tab among themselves.
#pragma once

#include "App/FilenameSearchMigrationProgressView.h"
#include "App/LaunchChecks.h"
#include "DataModels/SidebarNavigation.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/Waveform/WaveformView.h"
#include "Services/Search/SearchResultFile.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QStackedWidget;

namespace vessa {

class AllTagsView;
class AllUCSView;
class BackupManager;
class BackupReminderBanner;
class ConnectionPool;
class DAWInsertionContext;
class FileListView;
class FolderViewModel;
class FractionSplitter;
class InspectorModel;
class InspectorView;
class LibraryManager;
class ModelReadiness;
class NavigationBarView;
class SearchHeaderView;
class SelectionState;
class Settings;
class SidebarView;
class SoundModelNotice;
class TagManager;
class ToastManager;
class ToastOverlay;

struct ContentViewDependencies {
    // Empty members take the process's shared objects.
    Settings* settings = nullptr;              // Settings::shared()
    LibraryManager* library = nullptr;         // LibraryManager::shared()
    std::function<ConnectionPool&()> pool;     // DatabaseManager::shared().dbPool()
    FolderViewModel* folders = nullptr;        // FolderViewModel::shared()
    TagManager* tags = nullptr;                // TagManager::shared()
    BackupManager* backups = nullptr;          // BackupManager::shared() (the sidebar's backup row)
    ToastManager* toasts = nullptr;            // ToastManager::shared()
    DAWInsertionContext* insertion = nullptr;  // DAWInsertionContext::shared()
    SearchViewModelDependencies search;        // its own empty members: shared objects
    LaunchCheckServices checks;
    WaveformViewServices waveform;
    // Starts the local API server on a port; empty: LocalAPIServer::shared().start.
    std::function<void(int port)> startAPIServer;
    // Whether the sound model is installed; empty: isSoundModelInstalled().
    std::function<bool()> isSoundModelInstalled;
    // Notices the model becoming usable and prepares its resources; empty: ModelReadiness::shared().
    ModelReadiness* readiness = nullptr;
};

class ContentView : public QWidget {
    Q_OBJECT
public:
    enum class Page { browsing, tags, ucs };

    explicit ContentView(QWidget* parent = nullptr);
    explicit ContentView(ContentViewDependencies dependencies, QWidget* parent = nullptr);
    ~ContentView() override;

    // --- owned state ---
    SearchViewModel& searchViewModel() const { return *search_; }
    SidebarNavigationBinding& navigation() { return navigation_; }
    SelectionState& selection() const { return *selection_; }
    LaunchChecks& launchChecks() const { return *checks_; }
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool show);
    // The focused result: the first loaded row with the focused id.
    const std::optional<SearchResultFile>& selectedFile() const { return selectedFile_; }

    // --- what shows ---
    Page page() const;
    bool isInspectorVisible() const;
    bool isPreviewVisible() const;

    // --- panes, for the shell and tests ---
    SidebarView* sidebar() const { return sidebar_; }
    SearchHeaderView* searchHeader() const { return header_; }
    NavigationBarView* navigationBar() const { return navigationBar_; }
    FileListView* fileList() const { return fileList_; }
    // Built the first time it is asked for or shown: without a focused file it stays hidden.
    InspectorView* inspector();
    // Built the first time it is asked for or a file is focused: until then it stays hidden.
    WaveformView* preview();
    // The tag and UCS pages; none until first shown.
    AllTagsView* tagsPage() const { return tagsPage_; }
    AllUCSView* ucsPage() const { return ucsPage_; }
    BackupReminderBanner* backupBanner() const { return banner_; }
    // Shown while the sound model is missing, until dismissed.
    SoundModelNotice* soundModelNotice() const { return modelNotice_; }
    ToastOverlay* toastOverlay() const { return toast_; }
    QStackedWidget* contentStack() const { return content_; }
    FractionSplitter* sidebarSplit() const { return sidebarSplit_; }
    FractionSplitter* listSplit() const { return listSplit_; }
    FractionSplitter* previewSplit() const { return previewSplit_; }

    // What the search header calls after it put a history entry's criteria in place.
    void restoreScope(const SearchScope& scope);

    // The loaded results whose ids are in the set, in result order (ids not loaded are left out),
    // pointing into `results`.
    static std::vector<const SearchResultFile*> selectedResults(const std::vector<SearchResultFile>& results,
                                                                const QSet<qint64>& ids);
    // The first loaded result with that id.
    static std::optional<SearchResultFile> findResult(const std::vector<SearchResultFile>& results,
                                                      std::optional<int64_t> id);

    // The panes Tab visits, in order, as far as they show now; and the widget that takes the focus
    // when Tab arrives in one.
    QList<QWidget*> tabPanes() const;
    QWidget* focusTargetOf(QWidget* pane) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void build();
    void navigationChanged();
    void showPage(Page page);
    void selectionChanged();
    void focusedResultChanged(bool force = false);
    void updateSplitVisibility();
    void updateInsertionContext();
    void ensureInspector();
    void ensurePreview();
    void startAPIServerIfEnabled();

    ContentViewDependencies deps_;
    Settings& settings_;
    SidebarNavigationBinding navigation_;
    SearchViewModel* search_;
    SelectionState* selection_;
    InspectorModel* inspectorModel_;
    LaunchChecks* checks_;
    bool recoveryStarted_ = false;
    bool readinessStarted_ = false;
    bool showInspector_ = true;
    std::optional<SearchResultFile> selectedFile_;

    SidebarView* sidebar_ = nullptr;
    BackupReminderBanner* banner_ = nullptr;
    SoundModelNotice* modelNotice_ = nullptr;
    SearchHeaderView* header_ = nullptr;
    NavigationBarView* navigationBar_ = nullptr;
    FileListView* fileList_ = nullptr;
    InspectorView* inspector_ = nullptr; // the list split's second pane once built
    WaveformView* preview_ = nullptr;    // the preview split's second pane once built
    AllTagsView* tagsPage_ = nullptr;
    AllUCSView* ucsPage_ = nullptr;
    ToastOverlay* toast_ = nullptr;
    QStackedWidget* content_ = nullptr;
    FractionSplitter* sidebarSplit_ = nullptr;
    FractionSplitter* listSplit_ = nullptr;
    FractionSplitter* previewSplit_ = nullptr;
};

} // namespace vessa
