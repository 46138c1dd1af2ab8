// The settings window and the About tab. No using-directive here: the suites carry the names
// of the classes they test.
#include "Features/Settings/AboutTab.h"
#include "Services/Updates/UpdateManager.h"

#include "SettingsTabsFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

using SettingsWindow = vessa::test::TabsFixture;
using AboutTab = vessa::test::TabsFixture;

// Exercises both directions of the link between the window and its stored tab tag: writing the
// setting moves the window at once, and choosing a tab writes the setting.
TEST_F(SettingsWindow, OpensOnGeneralFollowsTheStoredTagAndIs640Wide) {
    vessa::SettingsWindow window(services());
    EXPECT_EQ(window.view()->currentTag(), "general");
    window.show();
    for (const QString& tag : vessa::SettingsView::kTags) {
        lib.settings->setValue(vessa::SettingsKeys::settingsSelectedTab.name, tag);
        EXPECT_EQ(window.view()->currentTag(), tag);
        EXPECT_EQ(window.width(), 640) << tag.toStdString();
    }
    lib.settings->setValue(vessa::SettingsKeys::settingsSelectedTab.name, QStringLiteral("backup"));
    EXPECT_EQ(window.view()->currentTag(), "backup");
    // The window stands on "backup" here, so landing on "general" shows that an unknown tag falls
    // back to the first page instead of leaving the current one.
    lib.settings->setValue(vessa::SettingsKeys::settingsSelectedTab.name, QStringLiteral("nonsense"));
    EXPECT_EQ(window.view()->currentTag(), "general");
    // Goes the other way: picking the tab at index 4 by hand stores its tag.
    window.view()->tabs()->setCurrentIndex(4);
    EXPECT_EQ(lib.settings->stringValue(vessa::SettingsKeys::settingsSelectedTab.name), "about");
}


TEST_F(AboutTab, VersionLineAndRowsOfInvalidAddressesHidden) {
    vessa::AboutTab tab({"1.0.0", "1", "https://vessa.example", "help@vessa.example"}, {});
    EXPECT_EQ(tab.versionLabel()->text(), "Version 1.0.0 (1)");
    EXPECT_TRUE(tab.versionLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(tab.rowTitles(), (QStringList{"Tutorial", "Contact Us", "Privacy Policy", "Terms of Use", "Check for Updates..."}));
    int checks = 0;
    // With neither address usable, all four link rows go, and only the update row, which needs no
    // address, stays.
    vessa::AboutTab broken({"2.0", "7", "not a url", ""}, [&] { ++checks; });
    EXPECT_EQ(broken.rowTitles(), QStringList{"Check for Updates..."});
    // findChildren also returns buttons that are hidden, so a count of exactly one shows that a
    // single button is wired to the callback.
    for (auto* button : broken.findChildren<QPushButton*>()) button->click();
    EXPECT_EQ(checks, 1);
    // The real values come from the build: the project's version and the default build number.
    vessa::AboutTab built(vessa::AboutTab::BuildInfo::current(), {});
    EXPECT_EQ(built.versionLabel()->text(), "Version 1.0.0 (1)");
    EXPECT_EQ(vessa::UpdateManager::buildVersion(), "1.0.0") << "the update check compares the same version";
}

