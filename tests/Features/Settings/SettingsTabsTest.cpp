// The settings window and its tabs on real widgets, the real registry and backup service, with
// settings of their own.
#include "Features/Settings/AboutTab.h"
#include "Features/Settings/AdvancedSettingsTab.h"
#include "Features/Settings/BackupReminderBanner.h"
#include "Features/Settings/BackupSettingsTab.h"
#include "Features/Settings/ExternalAppsSettingsTab.h"
#include "Features/Settings/GeneralSettingsTab.h"
#include "Features/Settings/SettingsWindow.h"

#include "DesignSystem/InAppShortcutRecorder.h"
#include "DesignSystem/ShortcutKeys.h"
#include "Extensions/SettingsKeys.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Services/Database/BackupManager.h"
#include "Services/Helper/GlobalShortcuts.h"
#include "Services/Search/LocalAPIServer.h"

#include "SettingsTabsFixture.h"
#include "tests/support/ImageDifference.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QTest>
#include <QToolButton>

#include <sqlite3.h>

using namespace vessa;
using namespace vessa::test;


using GeneralTab = TabsFixture;
using EditorsTab = TabsFixture;
using AdvancedTab = TabsFixture;
using BackupTab = TabsFixture;

TEST_F(GeneralTab, FreshDefaultsAndTheThemeText) {
    GeneralSettingsTab tab(*lib.settings, *shortcuts);
    EXPECT_EQ(tab.themePicker()->currentText(), "Dark");
    EXPECT_TRUE(tab.autoplaySwitch()->isChecked());
    EXPECT_EQ(text(tab.hotkeyRecorder()), ShortcutKeys::displayText(GlobalShortcuts::defaultFocusSearch));
    EXPECT_EQ(text(tab.insertRecorder()), ShortcutKeys::displayText(GlobalShortcuts::defaultInsertIntoEditor));
    EXPECT_EQ(text(tab.searchRecorder()), ShortcutKeys::displayText(AppInAppShortcuts::defaultFocusSearch));
    EXPECT_EQ(text(tab.playPauseRecorder()), ShortcutKeys::displayText(AppInAppShortcuts::defaultPlayPause));
    // The checks above tie each recorder to its constant; these tie the constants to the text a
    // user reads, so a changed default fails here.
    EXPECT_EQ(text(tab.hotkeyRecorder()), "Ctrl+Alt+Space");
    EXPECT_EQ(text(tab.insertRecorder()), "Ctrl+Alt+I");
    EXPECT_EQ(text(tab.searchRecorder()), "Ctrl+F");
    EXPECT_EQ(text(tab.playPauseRecorder()), "Space");

    // Lower-case "dark" is no raw value and reads as the default; choosing writes the exact text.
    lib.settings->setValue(SettingsKeys::appTheme.name, QStringLiteral("dark"));
    EXPECT_EQ(tab.themePicker()->currentText(), "Dark");
    EXPECT_EQ(AppThemes::stored(*lib.settings), AppTheme::dark);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice. The test
    // emits it by hand to act as the user; the other pickers in these tests are driven the same
    // way.
    tab.themePicker()->setCurrentIndex(1);
    emit tab.themePicker()->activated(1);
    EXPECT_EQ(lib.settings->stringValue(SettingsKeys::appTheme.name), "Light");
    // Autoplay starts on, so one click must store an explicit false.
    tab.autoplaySwitch()->click();
    EXPECT_EQ(lib.settings->boolValue(SettingsKeys::waveformAutoplayOnSelection.name), false);
}

TEST_F(EditorsTab, EmptyListChoosingAndRemovingTheChosenEditor) {
    ExternalAppsSettingsTab tab(*editors);
    // With no editors the list still has one item, the placeholder text, so a count of 1 does not
    // by itself mean that an editor exists.
    ASSERT_EQ(tab.list()->count(), 1);
    EXPECT_EQ(tab.list()->item(0)->text(), "No external editors added.");
    EXPECT_FALSE(tab.picker()->isEnabled());
    EXPECT_EQ(tab.picker()->currentText(), "Choose an Editor");
    EXPECT_TRUE(tab.addButton()->isEnabled());

    for (const char* name : {"Alpha", "Beta"}) {
        const QString path = lib.path(QStringLiteral("apps/") + name);
        writeFile(path, "#!/bin/sh\n", true);
        ASSERT_TRUE(waitFor(editors->addApplication(path)));
    }
    ASSERT_EQ(tab.list()->count(), 2);
    EXPECT_TRUE(tab.picker()->isEnabled());
    // Index 0 of the picker is "Choose an Editor", so Alpha is 1 and Beta is 2.
    tab.picker()->setCurrentIndex(2);
    emit tab.picker()->activated(2);
    EXPECT_EQ(editors->insertionEditor()->name, "Beta");
    EXPECT_TRUE(lib.settings->intValue(SettingsKeys::dawInsertionEditorID.name).has_value());
    tab.picker()->setCurrentIndex(0);
    emit tab.picker()->activated(0);
    // Going back to the first entry removes the stored id instead of writing an empty or zero one.
    EXPECT_FALSE(lib.settings->persistentValue(SettingsKeys::dawInsertionEditorID.name).isValid());

    // Beta is index 2 in the picker but row 1 in the list below, because the list has no entry for
    // "Choose an Editor" once editors exist.
    tab.picker()->setCurrentIndex(2);
    emit tab.picker()->activated(2);
    // Removing the chosen one resets the picker before the list refreshes.
    auto* remove = tab.list()->itemWidget(tab.list()->item(1))->findChild<QToolButton*>("remove");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->toolTip(), "Remove Beta");
    remove->click();
    // Checked straight after the click with no waiting, so the reset must happen within the click
    // itself. The removal from the manager may finish later and is waited for next.
    EXPECT_EQ(tab.picker()->currentText(), "Choose an Editor");
    ASSERT_TRUE(waitUntil([&] { return editors->editors().size() == 1; }));
    EXPECT_EQ(tab.list()->count(), 1);
}

TEST_F(AdvancedTab, FreshDefaultsAndOutOfRangeScoreShownClamped) {
    // The server control is empty, so this test reads and changes settings without any server
    // behind the switch.
    AdvancedSettingsTab tab(*lib.settings, {}, "https://vessa.example");
    EXPECT_EQ(tab.scoreSlider()->value(), 30);
    EXPECT_EQ(tab.scoreLabel()->text(), "Min Score 30");
    EXPECT_EQ(tab.batchSize()->value(), 16);
    EXPECT_FALSE(tab.serverSwitch()->isChecked());
    EXPECT_EQ(tab.portField()->text(), "44100");
    EXPECT_EQ(tab.batchSize()->minimum(), 1);
    EXPECT_EQ(tab.batchSize()->maximum(), 64);

    lib.settings->setValue(SettingsKeys::minSearchScore.name, 250.0);
    // The slider limits 250 to 100, but that change of position must not be saved as if the user
    // had moved it. Only the later move to 40 replaces the stored 250.
    EXPECT_EQ(tab.scoreSlider()->value(), 100);
    EXPECT_EQ(tab.scoreLabel()->text(), "Min Score 100");
    EXPECT_EQ(lib.settings->doubleValue(SettingsKeys::minSearchScore.name), 250.0); // not rewritten by showing it
    tab.scoreSlider()->setValue(40);
    EXPECT_EQ(lib.settings->doubleValue(SettingsKeys::minSearchScore.name), 40.0);
}

TEST_F(AdvancedTab, PortTextTable) {
    struct Case { QString text; std::optional<int> port; };
    // Accepted ports run from 1025 to 65534, both ends included. A leading zero or plus is
    // allowed; spaces, letters, a minus or a lone plus are not. 18446744073709551616 is 2 to the
    // power of 64, which would wrap to 0 in a 64-bit number, so the overflow itself has to be
    // noticed.
    const std::vector<Case> cases{
        {"1025", 1025}, {"65534", 65534}, {"1024", {}}, {"65535", {}}, {"0", {}}, {"-8080", {}}, {"80a80", {}},
        {" 8080", {}}, {"8080 ", {}}, {"08080", 8080}, {"+8080", 8080}, {"", {}}, {"+", {}},
        {"18446744073709551616", {}}, {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(AdvancedSettingsTab::parsePort(c.text), c.port) << c.text.toStdString();

    AdvancedSettingsTab tab(*lib.settings, {}, {});
    tab.portField()->clear();
    QTest::keyClicks(tab.portField(), "44101");
    // Each keystroke counts: 4410 is stored on the way.
    EXPECT_EQ(lib.settings->intValue(SettingsKeys::apiServerPort.name), 44101);
    // Records each stored port in order, since the final value alone cannot show what was written
    // on the way.
    QStringList stored;
    QObject::connect(lib.settings.get(), &Settings::valueChanged, [&](const QString& key) {
        if (key == SettingsKeys::apiServerPort.name) stored << QString::number(*lib.settings->intValue(key));
    });
    tab.portField()->clear();
    QTest::keyClicks(tab.portField(), "44102");
    // Clearing the field stores nothing, and 4, 44 and 441 are below the lowest accepted port. The
    // first write is therefore 4410, followed by 44102.
    EXPECT_EQ(stored, (QStringList{"4410", "44102"}));
    // An unaccepted text is replaced by the stored port the next time the tab comes on screen.
    QTest::keyClicks(tab.portField(), "x");
    tab.show();
    tab.hide();
    tab.show();
    EXPECT_EQ(tab.portField()->text(), "44102");
}

TEST_F(AdvancedTab, SwitchDisablesThePortAndQuickTogglesEndInTheLastState) {
    RecordingServer server;
    AdvancedSettingsTab tab(*lib.settings, server.control(), {});
    tab.serverSwitch()->click();
    // Checked before the server has settled: the port field must be locked from the moment of the
    // click.
    EXPECT_FALSE(tab.portField()->isEnabled());
    ASSERT_TRUE(waitFor(tab.serverSettled()));
    // Switching on is a stop followed by a start, even when nothing was running. The stop frees
    // the port before it is bound again.
    EXPECT_EQ(server.calls, (QStringList{"stop", "start 44100"}));
    tab.serverSwitch()->click();
    ASSERT_TRUE(waitFor(tab.serverSettled()));
    EXPECT_TRUE(tab.portField()->isEnabled());
    // The port changes while the server is off, so the next start must use the value stored then
    // and not the one from the first start.
    lib.settings->setValue(SettingsKeys::apiServerPort.name, qlonglong(50000));
    // The earlier calls are dropped so that the last entry checked below can only come from the
    // three toggles.
    server.calls.clear();
    // Three quick toggles: the server ends on, once.
    tab.serverSwitch()->click();
    tab.serverSwitch()->click();
    tab.serverSwitch()->click();
    ASSERT_TRUE(waitFor(tab.serverSettled()));
    EXPECT_TRUE(lib.settings->boolValue(SettingsKeys::isAPIServerEnabled.name).value_or(false));
    // Exactly 1 shows that no start followed another without a stop. The number of calls in
    // between is left open; only the last one and the end state are fixed.
    EXPECT_EQ(server.running, 1);
    EXPECT_EQ(server.calls.back(), "start 50000");
}

TEST_F(AdvancedTab, OnOffOnAgainstTheRealServer) {
    LocalAPIServer::Services services;
    services.pool = [this]() -> ConnectionPool& { return lib.pool(); };
    // No alert is expected in this test, so any that the server raises is reported as a failure
    // with its text.
    services.alert = [](const QString& title, const QString& message) {
        ADD_FAILURE() << title.toStdString() << ": " << message.toStdString();
    };
    LocalAPIServer server(std::move(services));
    // Zero is refused when typed into the port field, so it is written straight to the settings.
    // The system then picks the port, and the test cannot collide with one already in use.
    lib.settings->setValue(SettingsKeys::apiServerPort.name, qlonglong(0)); // any free port
    // The functions refer to the local server, which is declared before the tab and so outlives
    // it.
    AdvancedSettingsTab tab(*lib.settings, {[&] { return server.stop(); }, [&](int port) { return server.start(port); }}, {});
    tab.serverSwitch()->click();
    ASSERT_TRUE(waitFor(tab.serverSettled()));
    EXPECT_EQ(server.state(), LocalAPIServer::State::running);
    const int first = server.boundPort();
    EXPECT_GT(first, 0);
    tab.serverSwitch()->click();
    ASSERT_TRUE(waitFor(tab.serverSettled()));
    EXPECT_EQ(server.state(), LocalAPIServer::State::idle);
    // The server is idle here, so three toggles leave the switch on. Each arrives without waiting
    // for the one before, which makes real stops and starts overlap unless the tab puts them in
    // order.
    tab.serverSwitch()->click();
    tab.serverSwitch()->click();
    tab.serverSwitch()->click();
    ASSERT_TRUE(waitFor(tab.serverSettled()));
    EXPECT_EQ(server.state(), LocalAPIServer::State::running);
    EXPECT_GT(server.boundPort(), 0);
    // Waits for the stop to finish, so nothing is still listening when the locals are destroyed.
    ASSERT_TRUE(waitFor(server.stop()));
}

TEST_F(BackupTab, FreshInstallationShowsOffAndDisablesTheRows) {
    BackupSettingsTab tab(*lib.settings, *backups);
    EXPECT_EQ(tab.frequencyPicker()->currentText(), "Off");
    EXPECT_EQ(tab.locationLabel()->text(), "Not set");
    EXPECT_EQ(tab.keepCount()->value(), 3);
    // isHidden is used because the tab is never shown. isVisible would be false for each widget in
    // it, whatever the tab had decided.
    EXPECT_FALSE(tab.emptyLabel()->isHidden());
    EXPECT_EQ(tab.emptyLabel()->text(), "No backups yet");
    EXPECT_EQ(tab.lastBackupLabel()->text(), "Never");
    EXPECT_FALSE(tab.locationRow()->isEnabled());
    EXPECT_FALSE(tab.keepCount()->isEnabled());
    EXPECT_FALSE(tab.backupsColumn()->isEnabled());
    // The picker stays usable while the rest is disabled, since it is the way to turn backups on.
    EXPECT_TRUE(tab.frequencyPicker()->isEnabled());
    // An unknown stored value is off, choosing nothing.
    lib.settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("hourly"));
    EXPECT_EQ(tab.frequencyPicker()->currentIndex(), -1);
    EXPECT_FALSE(tab.backUpNowButton()->isEnabled());
}

TEST_F(BackupTab, OffToDailyBacksUpOnceDailyToWeeklyDoesNot) {
    BackupSettingsTab tab(*lib.settings, *backups);
    const QString folder = lib.path("backups");
    QDir().mkpath(folder);
    tab.setChooser([folder] { return folder; });
    // The folder is chosen while backups are still off, so the later change to daily already has a
    // place to write to.
    tab.chooseBackupFolder();
    EXPECT_EQ(tab.locationLabel()->toolTip(), folder);
    // Counts the files on disk and not the rows of the list, so a backup that the list failed to
    // show would still be noticed.
    auto files = [&] { return QDir(folder).entryList({"Vessa-Backup-*.sqlite"}, QDir::Files); };
    tab.frequencyPicker()->setCurrentIndex(1);
    emit tab.frequencyPicker()->activated(1);
    // The file can appear before the run is over, so the wait also asks for the manager to be idle
    // before the list and label are read.
    ASSERT_TRUE(waitUntil([&] { return files().size() == 1 && !backups->isBackingUp(); }));
    EXPECT_EQ(tab.backupList()->count(), 1);
    EXPECT_NE(tab.lastBackupLabel()->text(), "Never");
    // Index 0 is Off, 1 is daily and 3 is weekly. Going from one active frequency to another must
    // only store the new value.
    tab.frequencyPicker()->setCurrentIndex(3);
    emit tab.frequencyPicker()->activated(3);
    // There is no event to wait for when nothing should happen, so the test gives an unwanted
    // second backup some time to appear.
    QTest::qWait(200);
    EXPECT_EQ(files().size(), 1);
    EXPECT_EQ(lib.settings->stringValue(SettingsKeys::backupFrequency.name), "weekly");
}

TEST_F(BackupTab, SelectionClearsWhenItsFileVanishesAndRestoreOfAMissingFileKeepsRunning) {
    const QString folder = lib.path("backups");
    QDir().mkpath(folder);
    lib.settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    BackupSettingsTab tab(*lib.settings, *backups);
    tab.setChooser([folder] { return folder; });
    tab.chooseBackupFolder();
    ASSERT_TRUE(waitFor(backups->performBackupNow(true)));
    tab.refreshList();
    ASSERT_EQ(tab.backupList()->count(), 1);
    // A backup in the list is not enough: restoring needs a selected row.
    EXPECT_FALSE(tab.restoreButton()->isEnabled());
    tab.backupList()->setCurrentRow(0);
    ASSERT_TRUE(tab.selectedBackupID());
    EXPECT_TRUE(tab.restoreButton()->isEnabled());
    // The id of a backup is its file path, which lets the test delete the file directly.
    const QString path = *tab.selectedBackupID();

    // Deleted outside, then Restore & Quit: the app keeps running and says so.
    QFile::remove(path);
    lib.presenter->answers = {1};
    tab.restoreSelected();
    ASSERT_TRUE(waitUntil([&] { return !lib.presenter->confirmations.isEmpty(); }));
    // Lets the event loop run on after the confirmation, so that a late exit would be counted
    // before the check.
    QTest::qWait(50);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(tab.lastErrorLabel()->text(), "Backup file is missing");
    EXPECT_FALSE(tab.lastErrorLabel()->isHidden());
    EXPECT_FALSE(tab.selectedBackupID());
    EXPECT_FALSE(tab.restoreButton()->isEnabled());
}

TEST_F(BackupTab, ButtonsAreDisabledWhileABackupRuns) {
    const QString folder = lib.path("backups");
    QDir().mkpath(folder);
    lib.settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    // The path is written directly, without the chooser, so the tab finds a complete setup when it
    // is built.
    lib.settings->setValue(SettingsKeys::backupDirectoryPath.name, folder);
    BackupSettingsTab tab(*lib.settings, *backups);
    EXPECT_TRUE(tab.backUpNowButton()->isEnabled());
    bool sawDisabled = false;
    // The busy state is over once the wait below returns, so the buttons are examined inside the
    // signal. Qt calls slots in the order they were connected, so whatever the tab connected in
    // its constructor has run before this lambda.
    QObject::connect(backups.get(), &BackupManager::isBackingUpChanged, [&](bool busy) {
        if (busy) sawDisabled = !tab.backUpNowButton()->isEnabled() && !tab.restoreButton()->isEnabled();
    });
    // As a scheduled backup would run.
    ASSERT_TRUE(waitFor(backups->performBackupNow(false)));
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(tab.backUpNowButton()->isEnabled());
}

TEST(BackupBanner, VisibilityTableAndItsButtons) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.json"));
    struct Case { QString frequency; QString path; bool dismissed; bool shown; };
    // Dismissing wins over everything. Otherwise the banner goes away only with both a known
    // frequency other than off and a path. "hourly" is unknown and counts as off, while
    // "/gone/folder" shows that the path alone decides, with no look at the disk.
    const std::vector<Case> cases{
        {{}, {}, false, true},          {"daily", {}, false, true},       {"weekly", "/gone/folder", false, false},
        {"off", "/some/folder", false, true}, {"hourly", "/x", false, true}, {"daily", {}, true, false},
        {"off", {}, true, false},
    };
    for (const auto& c : cases) {
        // An empty text or a false is written as an invalid QVariant, so the case tests an absent
        // value and not an empty or false one.
        settings.setValue(SettingsKeys::backupFrequency.name, c.frequency.isEmpty() ? QVariant() : QVariant(c.frequency));
        settings.setValue(SettingsKeys::backupDirectoryPath.name, c.path.isEmpty() ? QVariant() : QVariant(c.path));
        settings.setValue(SettingsKeys::backupBannerDismissed.name, c.dismissed ? QVariant(true) : QVariant());
        EXPECT_EQ(BackupReminderBanner::shouldShow(settings), c.shown) << c.frequency.toStdString() << " " << c.path.toStdString();
    }
    settings.setValue(SettingsKeys::backupBannerDismissed.name, QVariant());
    settings.setValue(SettingsKeys::backupFrequency.name, QStringLiteral("off"));
    settings.setValue(SettingsKeys::settingsSelectedTab.name, QStringLiteral("general"));
    int opened = 0;
    // In a host, as in the main view: "shown" is what its window would show.
    QWidget host;
    BackupReminderBanner banner(settings, [&] { ++opened; }, &host);
    // isVisibleTo tells what would show if the host were shown, so the host need not be opened.
    EXPECT_TRUE(banner.isVisibleTo(&host));
    banner.settingsButton()->click();
    EXPECT_EQ(opened, 1);
    // The button stores the tab before the settings are opened, so the window can come up on the
    // backup page.
    EXPECT_EQ(settings.stringValue(SettingsKeys::settingsSelectedTab.name), "backup");
    EXPECT_TRUE(banner.isVisibleTo(&host)); // only the setup hides it
    settings.setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    settings.setValue(SettingsKeys::backupDirectoryPath.name, QStringLiteral("/b"));
    EXPECT_FALSE(banner.isVisibleTo(&host));
    // Turning backups off again brings the banner back without building a new one: it follows the
    // settings as long as it was not dismissed.
    settings.setValue(SettingsKeys::backupFrequency.name, QStringLiteral("off"));
    EXPECT_TRUE(banner.isVisibleTo(&host));
    banner.dismissButton()->click();
    EXPECT_FALSE(banner.isVisibleTo(&host));
    EXPECT_EQ(settings.boolValue(SettingsKeys::backupBannerDismissed.name), true);
}

TEST(BackupBanner, TheMessageWrapsAsALabelDoesAfterThePaintedSign) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.json"));
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // The host is the parent and deletes the banner, so the plain pointer needs no cleanup.
    auto* banner = new BackupReminderBanner(settings, [] {}, &host);
    layout->addWidget(banner);
    auto* message = banner->findChild<QLabel*>();
    ASSERT_NE(message, nullptr);
    // A plain wrapped label with the same text gives the same height at every width, before and
    // after a font change (the kept answers and shaped text must not outlive the font).
    QLabel reference(message->text());
    reference.setWordWrap(true);
    // Zero stands for the font the label starts with. The pass at 19 points runs on the same
    // label, after heights for the first font have been asked for, so outdated answers would
    // differ from the reference.
    for (const int pointSize : {0, 19}) {
        if (pointSize) {
            QFont big = message->font();
            big.setPointSize(pointSize);
            message->setFont(big);
            reference.setFont(big);
        }
        // Every width from none to wider than the text, each asked twice (the second is kept).
        for (int width = 0; width <= 1300; width += 3)
            for (int ask = 0; ask < 2; ++ask)
                ASSERT_EQ(message->heightForWidth(width), reference.heightForWidth(width)) << width << " at " << pointSize;
    }
    // Returns to the default font before the positions are measured.
    message->setFont(QFont());
    host.resize(900, 200);
    host.show();
    // Lets the layout place the label, since its geometry is read next.
    QApplication::processEvents();
    // The sign takes the 16 pixels after the margin, and the spacing follows it.
    EXPECT_EQ(message->geometry().left(), 14 + 16 + 12);
    QImage image(banner->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // With empty flags neither the child widgets nor the window background are drawn. What appears
    // in the image is the banner's own painting, so the sign cannot be mistaken for part of the
    // label.
    banner->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QImage sign = image.copy(14, 0, 16, banner->height());
    QImage blank(sign.size(), sign.format());
    // Column 22 is the middle of the 16 pixel strip that starts at 14, and row 3 lies near the top
    // edge. A strip filled with that one colour is what the image would hold if no sign were
    // painted.
    blank.fill(image.pixel(14 + 8, 3)); // the panel's fill above the sign
    EXPECT_GT(vessa::test::largestDifference(sign, blank), 40) << "the sign is drawn";
}

TEST_F(BackupTab, ADamagedBackupsRefusalIsShownWholeInTheOpenWindow) {
    const QString folder = lib.path("backups");
    QDir().mkpath(folder);
    lib.settings->setValue(SettingsKeys::backupFrequency.name, QStringLiteral("daily"));
    // Stored before the window is built, so that it opens on the backup page and the label can
    // become visible.
    lib.settings->setValue(SettingsKeys::settingsSelectedTab.name, QStringLiteral("backup"));
    vessa::SettingsWindow window(services());
    auto* tab = qobject_cast<BackupSettingsTab*>(window.view()->tab(QStringLiteral("backup")));
    ASSERT_TRUE(tab);
    tab->setChooser([folder] { return folder; });
    tab->chooseBackupFolder();
    // The index needs rows for the damage below to matter: each row has a file name and a hash
    // that differ, such as "take-0.wav" and "hash-0".
    ASSERT_TRUE(lib.pool().write([](Connection& c) {
        for (int i = 0; i < 3; ++i)
            c.run("INSERT INTO audioAsset (fileName, fileHash, format, duration, sampleRate, channels, bitrate, fileSize, "
                  "dateAdded) VALUES (?, ?, 'WAVE', 1, 48000, 2, 1536000, 192044, '2025-01-01 00:00:00')",
                  QStringLiteral("take-%1.wav").arg(i), QStringLiteral("hash-%1").arg(i));
    }));
    ASSERT_TRUE(waitFor(backups->performBackupNow(true)));
    window.show();
    // The later check of the visible region means something only for a window that is really on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(tab->backupList()->count(), 1);
    tab->backupList()->setCurrentRow(0);
    // Taken while no error is shown, as the measure for the growth of the window.
    const int heightBefore = window.height();

    // Its file-name index now disagrees with its definition: it opens, but fails the check.
    const QString path = *tab->selectedBackupID();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // Only the stored definition changes; the index entries stay as they were. The entry for
        // the first row still holds "take-0.wav", while the definition now promises "hash-0", so
        // an integrity check finds a mismatch for the rows.
        EXPECT_EQ(sqlite3_exec(raw, "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX "
                                    "\"audioAsset_on_fileName\" ON \"audioAsset\"(\"fileHash\")' WHERE name = "
                                    "'audioAsset_on_fileName'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Closed before the restore starts, so this connection no longer holds the file.
        sqlite3_close_v2(raw);
    }
    lib.presenter->answers = {1};
    tab->restoreSelected();
    ASSERT_TRUE(waitUntil([&] { return !lib.presenter->confirmations.isEmpty(); }));
    QLabel* label = tab->lastErrorLabel();
    // The label's text and the window's new size need not come in the same turn, so the wait asks
    // for both before anything is measured.
    ASSERT_TRUE(waitUntil([&] { return label->isVisible() && window.height() > heightBefore; }));
    QTest::qWait(50);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(label->text().startsWith("Backup file is damaged (")) << label->text().toStdString();
    // Wrapped to its full height, within the window's width, and nothing of it cut off.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // One and a half line heights separate one line from two: with a line of 16 pixels the limit
    // is 24, which one line stays under and two lines of 32 pass.
    EXPECT_GT(label->height(), label->fontMetrics().height() * 3 / 2) << "more than one line";
    // A long message may make the window taller but never wider.
    EXPECT_EQ(window.width(), SettingsView::kWidth);
    // The visible region is clipped by the parent widgets, so it equals the full rectangle only if
    // none of them cuts anything off.
    EXPECT_EQ(label->visibleRegion().boundingRect(), label->rect());
    // The label's position is relative to its parent, so it is mapped to the window before the two
    // rectangles are compared.
    const QRect inWindow(label->mapTo(&window, QPoint(0, 0)), label->size());
    EXPECT_TRUE(window.rect().contains(inWindow)) << inWindow.y() << "+" << inWindow.height() << " in " << window.height();
}
