// The editor registry on a real migrated library: sort orders, duplicate names, the stored
// insertion choice, icons, bad applications and opening a file.
#include "Features/ExternalEditor/ExternalEditorManager.h"

#include "Features/ExternalEditor/EditorIcon.h"
#include "Features/ExternalEditor/EditorListAdapter.h"

#include "EditorTestSupport.h"

#include <QImage>
#include <QSignalSpy>

using namespace vessa;
using namespace vessa::test;

namespace {

// Runs the editor manager against a real database and settings file, with alerts recorded instead
// of shown. Adding, removing and fetching return futures; the tests wait for them and then compare
// the manager's list, the stored settings key and the recorded alerts. Several managers can be
// made on one library, which is how a restart is played through. The later tests start a small
// logging script as the editor and read back what it received.
struct RegistryFixture : ::testing::Test {
    LibraryFixture lib;
    // Declared after lib so that it is destroyed first: it refers to the settings and reaches the
    // pool through this fixture.
    std::unique_ptr<ExternalEditorManager> manager;

    void SetUp() override { manager = make(); }
    std::unique_ptr<ExternalEditorManager> make() {
        // The pool is passed as a function, not as an object. The picker starts empty, so a test
        // that calls addEditor must set one first.
        auto m = std::make_unique<ExternalEditorManager>([this]() -> ConnectionPool& { return lib.pool(); }, *lib.settings,
                                                         ExternalEditorManager::AppPicker{});
        m->setIconRenderer(&EditorIcon::pngData); // as the application's views give it
        return m;
    }
    // An executable named `name` in the temporary folder.
    QString app(const QString& name) {
        const QString path = lib.path("apps/" + name);
        // The content is never run by tests that just register the application; the executable bit
        // is what makes it acceptable.
        writeFile(path, "#!/bin/sh\n", true);
        return path;
    }
    // Waits for the whole addition, so rows() can be compared right after. A failed assertion here
    // leaves this helper but not the calling test.
    void add(const QString& path) { ASSERT_TRUE(waitFor(manager->addApplication(path))); }
    std::vector<std::pair<QString, int64_t>> rows() {
        std::vector<std::pair<QString, int64_t>> out;
        for (const auto& e : manager->editors()) out.emplace_back(e.name, e.sortOrder);
        return out;
    }
    int64_t idOf(const QString& name) {
        for (const auto& e : manager->editors())
            if (e.name == name) return *e.id;
        // Records the failure and carries on with an id that should match no row, so the caller
        // needs no check of its own.
        ADD_FAILURE() << "no editor " << name.toStdString();
        return -1;
    }
};

} // namespace

using ExternalEditorRegistry = RegistryFixture;

TEST_F(ExternalEditorRegistry, SortOrderStartsAtZeroAndNeverReusesAfterRemovals) {
    // Constructing the manager fetches nothing; the list is filled by an addition or an explicit
    // fetch.
    EXPECT_FALSE(manager->hasFetched());
    add(app("A"));
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, int64_t>>{{"A", 0}}));
    add(app("B"));
    add(app("C"));
    ASSERT_TRUE(waitFor(manager->removeEditor(idOf("A"))));
    ASSERT_TRUE(waitFor(manager->removeEditor(idOf("B"))));
    // C still holds 2, so D gets 3. Counting the rows would give 1 and sort D before C.
    add(app("D"));
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, int64_t>>{{"C", 2}, {"D", 3}}));
    EXPECT_TRUE(lib.presenter->alerts.isEmpty());
}

TEST_F(ExternalEditorRegistry, ExactNameRepeatStoresNothingCaseDifferenceIsAdded) {
    add(app("Wave"));
    // The same name from another folder: silently not stored, still refetched.
    const QString other = lib.path("other/Wave");
    writeFile(other, "#!/bin/sh\n", true);
    add(other);
    add(app("wave"));
    // The refused repeat uses up no sort order: the lower-case name gets 1, not 2. Names are
    // compared with case.
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, int64_t>>{{"Wave", 0}, {"wave", 1}}));
    EXPECT_TRUE(lib.presenter->alerts.isEmpty());
}

TEST_F(ExternalEditorRegistry, StaleStoredChoiceIsDroppedAfterTheFirstFetch) {
    // Stored before the manager is made, because the manager reads its choice on construction.
    lib.settings->setValue(SettingsKeys::dawInsertionEditorID.name, QVariant::fromValue<qlonglong>(77));
    manager = make();
    EXPECT_EQ(manager->insertionEditorID(), 77);
    // The id is known at once, but it resolves to an editor through the fetched list, which is
    // still empty.
    EXPECT_FALSE(manager->insertionEditor());
    ASSERT_TRUE(waitFor(manager->fetchEditors()));
    EXPECT_FALSE(manager->insertionEditorID());
    // No row has id 77, so the fetch clears the choice in the settings as well as in memory;
    // otherwise it would return on the next start.
    EXPECT_FALSE(lib.settings->persistentValue(SettingsKeys::dawInsertionEditorID.name).isValid());

    // A value of another kind is no choice at all.
    lib.settings->setValue(SettingsKeys::dawInsertionEditorID.name, QStringLiteral("3"));
    // A string is not converted to a number, even when it looks like one.
    EXPECT_FALSE(make()->insertionEditorID());
}

TEST_F(ExternalEditorRegistry, ChoiceIsPublishedStoredAndSurvivesARestart) {
    add(app("A"));
    int changes = 0;
    QObject::connect(manager.get(), &ExternalEditorManager::insertionEditorIDChanged, [&] { ++changes; });
    manager->setInsertionEditor(manager->editors().front());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(manager->isInsertionEditor(manager->editors().front()));
    // A second manager on the same settings and database stands for the next start of the
    // application.
    auto restarted = make();
    EXPECT_FALSE(restarted->insertionEditor()); // none until the first fetch
    ASSERT_TRUE(waitFor(restarted->fetchEditors()));
    ASSERT_TRUE(restarted->insertionEditor());
    EXPECT_EQ(restarted->insertionEditor()->name, "A");
}

TEST_F(ExternalEditorRegistry, RemovingTheChosenEditorClearsTheKeyBeforeTheDelete) {
    add(app("A"));
    manager->setInsertionEditor(manager->editors().front());
    const int64_t id = idOf("A");
    // The key must be gone before the delete runs: the write closure sees it already removed.
    bool keyGoneAtDelete = false;
    // The future is kept and not yet awaited, so the next line looks at the key as soon as the
    // call returns.
    auto future = manager->removeEditor(id);
    keyGoneAtDelete = !lib.settings->persistentValue(SettingsKeys::dawInsertionEditorID.name).isValid();
    EXPECT_TRUE(keyGoneAtDelete);
    EXPECT_FALSE(manager->insertionEditorID());
    ASSERT_TRUE(waitFor(future));
    EXPECT_TRUE(manager->editors().empty());

    // Also when the delete fails.
    add(app("B"));
    manager->setInsertionEditor(manager->editors().front());
    // The trigger aborts deletes on this table, so the removal fails inside the database while
    // everything else keeps working.
    ASSERT_TRUE(lib.pool().write([](Connection& db) {
        db.execute("CREATE TRIGGER keep BEFORE DELETE ON externalEditor BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    }));
    // The future finishes on failure too; the error arrives as an alert.
    ASSERT_TRUE(waitFor(manager->removeEditor(idOf("B"))));
    EXPECT_FALSE(lib.settings->persistentValue(SettingsKeys::dawInsertionEditorID.name).isValid());
    EXPECT_EQ(lib.presenter->titles(), QStringList{"Failed to Remove Application"});
    // The editor stays listed, but the cleared choice is not restored, so the user has to choose
    // again.
    EXPECT_EQ(manager->editors().size(), 1u);
}

TEST_F(ExternalEditorRegistry, IconsComeFromTheEntryOrTheFileAndNoIconStillAdds) {
    // An icon file named by path in the desktop entry.
    const QString iconPath = lib.path("icon.png");
    // Twice the size of the stored icon, so the test also covers the scaling down to 16 by 16.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(iconPath));
    const QString tool = app("tool");
    writeFile(lib.path("apps/red.desktop"), "[Desktop Entry]\nType=Application\nName=Red\nExec=" + tool.toUtf8() +
                                                " %f\nIcon=" + iconPath.toUtf8() + "\n");
    writeFile(lib.path("apps/none.desktop"), "[Desktop Entry]\nType=Application\nName=Plain\nExec=" + tool.toUtf8() +
                                                 "\nIcon=vessa-no-such-icon-anywhere\n");
    add(lib.path("apps/red.desktop"));
    add(lib.path("apps/none.desktop"));
    // Stops here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(manager->editors().size(), 2u);
    const auto& red = manager->editors()[0];
    ASSERT_TRUE(red.iconData);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(*red.iconData, "PNG"));
    EXPECT_EQ(decoded.size(), QSize(16, 16));
    // A pixel from the middle, away from edges that scaling might blend.
    EXPECT_EQ(decoded.pixelColor(8, 8), QColor(Qt::red));
    // Whatever the provider gives for the second, the editor is there, and a missing icon shows a symbol.
    EXPECT_EQ(manager->editors()[1].name, "Plain");
    EXPECT_FALSE(EditorIcon::icon(std::nullopt).isNull());
    // Bytes that can't be decoded get the same fallback as no bytes at all.
    EXPECT_FALSE(EditorIcon::icon(QByteArray("not a png")).isNull());
}

TEST_F(ExternalEditorRegistry, BadApplicationsAlertAndStoreNothing) {
    const QString plain = lib.path("apps/plain");
    // Written without the executable bit, and it is no desktop entry either, so nothing makes it
    // an application.
    writeFile(plain, "text");
    writeFile(lib.path("apps/hidden.desktop"), "[Desktop Entry]\nType=Application\nExec=sh\nHidden=true\n");
    QDir().mkpath(lib.path("apps/dir"));
    for (const QString& path : {plain, lib.path("apps/hidden.desktop"), lib.path("apps/dir"), lib.path("apps/absent")})
        add(path);
    EXPECT_TRUE(manager->editors().empty());
    // One alert for each bad path; a failure is neither merged with the next nor dropped.
    ASSERT_EQ(lib.presenter->alerts.size(), 4);
    for (const auto& alert : lib.presenter->alerts) {
        EXPECT_EQ(alert.title, "Failed to Add Application");
        EXPECT_TRUE(alert.message.startsWith("An unexpected error occurred: ")) << alert.message.toStdString();
    }
    // Asks the table itself, because an empty list in the manager would not prove that no row was
    // written.
    auto count = lib.pool().read([](Connection& db) { return db.scalarInt("SELECT COUNT(*) FROM externalEditor"); });
    ASSERT_TRUE(count);
    // A missing value becomes -1, so it can't pass for a count of zero.
    EXPECT_EQ(count->value_or(-1), 0);
}

TEST_F(ExternalEditorRegistry, PickerCancelDoesNothingAndAChoiceIsAdded) {
    // An empty result stands for Cancel. The future must still finish, or callers waiting on it
    // would hang.
    manager->setPicker([] { return std::nullopt; });
    ASSERT_TRUE(waitFor(manager->addEditor()));
    EXPECT_TRUE(manager->editors().empty());
    const QString path = app("Picked");
    manager->setPicker([path] { return path; });
    ASSERT_TRUE(waitFor(manager->addEditor()));
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, int64_t>>{{"Picked", 0}}));
}

TEST_F(ExternalEditorRegistry, OpensTheFileInTheEditorOrAlertsWhenItsFileIsGone) {
    const QString log = lib.path("open.log");
    const QString logger = lib.path("apps/logger");
    writeFile(logger, argumentLogger(log), true);
    add(logger);
    // A copy, so the editor can still be passed on after its file is removed below.
    const auto editor = manager->editors().front();

    // Opening without a file must pass quietly; the alert list is checked for this further down.
    manager->openInExternalApp(editor, std::nullopt);
    const QString sound = lib.path("a sound.wav");
    manager->openInExternalApp(editor, sound);
    // The script runs separately, so its log appears later. A new QFileInfo on each poll avoids a
    // remembered size.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(log).size() > 0; }));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), sound.toUtf8() + "\n");
    EXPECT_TRUE(lib.presenter->alerts.isEmpty());

    // Removes the program while its row stays in the library, as when an application is
    // uninstalled.
    QFile::remove(logger);
    manager->openInExternalApp(editor, sound);
    // Checked without waiting, so the alert has to be raised before the call returns.
    EXPECT_EQ(lib.presenter->titles(), QStringList{"Failed to Resolve Path"});
}

// The file list's menu reads the registry through the adapter: same names and order, a change
// signal per refetch, an index from a stale menu opens nothing, a valid one opens the file.
TEST_F(ExternalEditorRegistry, TheFileListSeesTheRegistryThroughItsEditorSource) {
    // Holds the manager by reference; as a local it goes away before the fixture does.
    EditorListAdapter source(*manager);
    QSignalSpy changed(&source, &EditorListSource::editorsChanged);
    const QString log = lib.path("open.log");
    const QString logger = lib.path("apps/logger");
    writeFile(logger, argumentLogger(log), true);
    add(app("First"));
    add(logger);
    // At least one signal for each of the two additions; further refetches are allowed.
    EXPECT_GE(changed.count(), 2);
    const auto entries = source.editors();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "First");
    EXPECT_EQ(entries[1].name, "logger");
    // The menu entry has no optional icon: a missing one becomes an empty byte array.
    EXPECT_EQ(entries[1].iconData, manager->editors()[1].iconData.value_or(QByteArray()));

    const QString sound = lib.path("a sound.wav");
    source.open(7, QUrl::fromLocalFile(sound)); // beyond the list: nothing
    // The number is a position in the list, not a database id: 1 is the logger, added second.
    source.open(1, QUrl::fromLocalFile(sound));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(log).size() > 0; }));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), sound.toUtf8() + "\n");
    EXPECT_TRUE(lib.presenter->alerts.isEmpty());
}
