// The welcome flow on a settings file and home folder of its own: the import page, the first
// tutorial page and the last page with a clip folder chosen.
#include "../SnapshotRegistry.h"

#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Features/Settings/ClipDirectorySetting.h"
#include "Features/Welcome/WelcomeCarouselView.h"
#include "Features/Welcome/WelcomeClipFolderReminder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace vessa;

namespace {

struct WelcomeScratch {
    snapshot::ToolHome dir;
    Settings settings{dir.filePath("settings.json")};
};

WelcomeScratch& scratch() {
    static auto* s = new WelcomeScratch; // lives until the tool exits
    return *s;
}

WelcomeCarouselView* carousel(int page) {
    WelcomeScratch& s = scratch();
    WelcomeEnvironment env;
    env.settings = &s.settings;
    env.migration.home = s.dir.filePath("home");
    env.migration.supportFolder = s.dir.filePath("support");
    env.openUrl = [](const QUrl&) {};
    env.offersImport = true; // the pictures include the import page, which Linux homes seldom show

    auto* view = new WelcomeCarouselView({[] { return false; }, [](bool) {}}, env);
    view->setProperty("vessaSnapshotUnpadded", true);
    for (int i = 0; i < page; ++i) view->goToNextPage();
    view->finishTransition();
    return view;
}

} // namespace

VESSA_SNAPSHOT_VIEW(welcome, "welcome") { return carousel(0); }
VESSA_SNAPSHOT_VIEW(welcome_tutorial, "welcome-tutorial") { return carousel(1); }
VESSA_SNAPSHOT_VIEW(welcome_clip_page, "welcome-clip-page") {
    WelcomeScratch& s = scratch();
    const QString folder = s.dir.filePath("Clips");
    QDir().mkpath(folder);
    if (const auto bookmark = makeBookmark(folder)) s.settings.set(SettingsKeys::customClipDirectoryBookmark, *bookmark);
    s.settings.set(SettingsKeys::customClipDirectory, folder);
    return carousel(3);
}
// The reminder's frame on its own (inside the picture it is a child, not a popup).
VESSA_SNAPSHOT_VIEW(welcome_reminder, "welcome-reminder") { return new WelcomeClipFolderReminder; }
