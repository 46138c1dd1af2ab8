// A welcome carousel on a settings file, home folder and data folders of its own: the XDG
// folders point into the test's temporary folder, so the test can tell whether anything made a
// library database there. The folder chooser and the browser are scripted.
#pragma once

#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Features/Settings/ClipDirectorySetting.h"
#include "Features/Welcome/WelcomeCarouselView.h"
#include "tests/support/ScopedEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vessa::test {

template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 60'000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) QTest::qWait(5);
    return condition();
}

struct WelcomeFixture : ::testing::Test {
    QTemporaryDir dir;
    ScopedEnv data{"XDG_DATA_HOME", QFile::encodeName(dir.filePath("xdg-data"))};
    ScopedEnv config{"XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("xdg-config"))};
    Settings settings{dir.filePath("settings.json")};
    QString home = dir.filePath("home");
    std::optional<QString> nextChoice;
    QList<QUrl> openedUrls;
    int seenWrites = 0;
    bool seen = false;
    std::unique_ptr<WelcomeCarouselView> view;

    WelcomeEnvironment environment() {
        WelcomeEnvironment env;
        env.settings = &settings;
        env.migration.home = home; // the support folder stays the XDG one
        env.clipFolderChooser = [this] { return nextChoice; };
        env.openUrl = [this](const QUrl& url) { openedUrls << url; };
        env.siteBase = QStringLiteral("https://site.test");
        env.offersImport = true; // the import page's own tests; whether it shows is tested apart
        return env;
    }
    WelcomeCarouselView& make(WelcomeEnvironment env) {
        view = std::make_unique<WelcomeCarouselView>(
            WelcomeBinding{[this] { return seen; },
                           [this](bool value) {
                               seen = value;
                               ++seenWrites;
                           }},
            std::move(env));
        view->resize(800, 600); // the offscreen screen's size
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }
    WelcomeCarouselView& make() { return make(environment()); }

    void goTo(int page) {
        while (view->pageIndex() < page) view->goToNextPage();
        while (view->pageIndex() > page) view->goToPreviousPage();
    }
    QString folder(const QString& name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    void storeBookmark(const QString& path) {
        const auto bookmark = makeBookmark(path);
        ASSERT_TRUE(bookmark);
        settings.setValue(SettingsKeys::customClipDirectoryBookmark.name, *bookmark);
        settings.setValue(SettingsKeys::customClipDirectory.name, path);
    }
    QString xdgDatabase() const { return dir.filePath("xdg-data/Vessa/db.sqlite"); }
};

} // namespace vessa::test
