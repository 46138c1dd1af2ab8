// The settings window's five tabs and the backup reminder banner, on a settings file, library
// and backup service of their own in a temporary folder.
#include "../SnapshotRegistry.h"

#include "Extensions/Settings.h"
#include "Extensions/SettingsKeys.h"
#include "Features/ExternalEditor/EditorIcon.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Features/Settings/BackupReminderBanner.h"
#include "Features/Settings/SettingsWindow.h"
#include "Services/Database/BackupManager.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/GlobalShortcuts.h"

#include <QCoreApplication>
#include <QFile>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace vessa;

namespace {

// One set of collaborators shared by the tabs and the banner. The settings file lies inside dir,
// so dir must stay declared before settings. The pool callbacks capture this, so the object must
// stay at one address for as long as the managers exist.
struct Scratch {
    snapshot::ToolHome dir;
    Settings settings{dir.filePath("settings.json")};
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<ExternalEditorManager> editors;
    std::unique_ptr<BackupManager> backups;

    Scratch() {
        database = std::move(*DatabaseManager::open(dir.filePath("db.sqlite")));
        shortcuts = std::make_unique<GlobalShortcuts>(settings);
        editors = std::make_unique<ExternalEditorManager>([this]() -> ConnectionPool& { return database->dbPool(); }, settings,
                                                          ExternalEditorManager::AppPicker{});
        editors->setIconRenderer(&EditorIcon::pngData);
        // Starts from the standard environment and then replaces the pool, the settings, the
        // support folder and the exit hook. A field not set here keeps its standard value, so one
        // that reaches outside the temporary folder has to be replaced here as well.
        BackupEnvironment env = BackupEnvironment::standard();
        env.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        env.settings = &settings;
        env.supportFolder = dir.path();
        // An exit requested through this hook does nothing, so the tool goes on to its next
        // picture.
        env.exitProcess = [] {};
        backups = std::make_unique<BackupManager>(env);
    }
};

Scratch& scratch() {
    // Built on the first call and then shared, so what one tab changes is still there for the
    // next: the editor added for the editors tab stays in the list afterwards.
    static auto* s = new Scratch; // lives until the tool exits
    return *s;
}

QWidget* settingsTab(const QString& tag) {
    Scratch& s = scratch();
    if (tag == u"editors") {
        const QString entry = s.dir.filePath("audio-editor.desktop");
        QFile file(entry);
        if (file.open(QIODevice::WriteOnly))
            file.write("[Desktop Entry]\nType=Application\nName=Audio Editor\nExec=/bin/true %F\nIcon=audio-x-generic\n");
        file.close();
        // The wait pumps events instead of blocking, so work queued to this thread can still
        // finish. The editor list is read only after that.
        auto added = s.editors->addApplication(entry);
        while (!added.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Calling front() on an empty list is undefined, so an application that was not added
        // leaves no insertion editor chosen.
        if (!s.editors->editors().empty()) s.editors->setInsertionEditor(s.editors->editors().front());
    }
    if (tag == u"advanced") {
        s.settings.remove(SettingsKeys::customClipDirectoryBookmark);
    }
    // The tag is stored before the view is built, because the height below is taken from the tab
    // that is current once the constructor returns.
    s.settings.set(SettingsKeys::settingsSelectedTab, tag);
    auto* view = new SettingsView({s.settings, *s.shortcuts, *s.editors, *s.backups, {}, {}});
    view->setProperty("vessaSnapshotUnpadded", true);
    QWidget* current = view->tabs()->currentWidget();
    // The height follows the current page instead of the tallest one. A page hint of 400 and a tab
    // bar of 30 give 400 + 30 + 16 = 446.
    view->setFixedSize(SettingsView::kWidth, current->sizeHint().height() + view->tabs()->tabBar()->sizeHint().height() + 16);
    return view;
}

} // namespace

VESSA_SNAPSHOT_VIEW(settings_general, "settings-general") { return settingsTab(QStringLiteral("general")); }
VESSA_SNAPSHOT_VIEW(settings_editors, "settings-editors") { return settingsTab(QStringLiteral("editors")); }
VESSA_SNAPSHOT_VIEW(settings_advanced, "settings-advanced") { return settingsTab(QStringLiteral("advanced")); }
VESSA_SNAPSHOT_VIEW(settings_backup, "settings-backup") { return settingsTab(QStringLiteral("backup")); }
VESSA_SNAPSHOT_VIEW(settings_about, "settings-about") { return settingsTab(QStringLiteral("about")); }

VESSA_SNAPSHOT_VIEW(backup_banner, "backup-banner") {
    auto* banner = new BackupReminderBanner(scratch().settings, [] {});
    banner->setMinimumWidth(720);
    return banner;
}
