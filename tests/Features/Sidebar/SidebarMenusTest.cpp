// The sidebar's menus by row kind and its dialogs, clicked through on a migrated library.
#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "DataModels/SidebarNavigation.h"
#include "Features/Sidebar/FolderViewModel.h"
#include "Features/Sidebar/SidebarDialogs.h"
#include "Features/Sidebar/SidebarMenus.h"
#include "tests/support/SidebarLibraryFixture.h"

namespace vessa::test {
namespace {

// "text|symbol" per item, "-" for a divider, "!" before a destructive one.
std::vector<std::string> describe(const std::vector<SidebarMenuItem>& items) {
    // Keeps the items' order, so comparing two lists also checks where the dividers fall. A
    // destructive "Remove Folder" with the symbol "trash" becomes "!Remove Folder|trash", and a
    // divider's own text and symbol are ignored.
    std::vector<std::string> out;
    for (const auto& item : items) {
        if (item.role == SidebarMenuRole::divider) out.push_back("-");
        else out.push_back((item.role == SidebarMenuRole::destructive ? "!" : "") + item.text.toStdString() + "|" +
                           item.symbol.toStdString());
    }
    return out;
}

// A row without a parent stands for a root, one with a parent for a sub-folder; the menus below
// differ on that. Fields not set here keep their defaults.
FlatSidebarFolderItem folderRow(std::int64_t id, std::optional<std::int64_t> parent, bool favorite, bool unavailable,
                                FolderType type = FolderType::local) {
    FlatSidebarFolderItem row;
    row.id = id;
    row.parentId = parent;
    row.name = QStringLiteral("Row");
    row.type = type;
    row.isFavorite = favorite;
    row.isUnavailable = unavailable;
    return row;
}

TEST(SidebarMenus, ItemsByRowKind) {
    // The block shared by all five cases below, its inner divider included. For a smart row it is
    // the whole menu, since such a row has nothing to star, rename or remove.
    const std::vector<std::string> batch = {"Auto-Infer UCS (AI)|sparkles", "Auto-Infer Tags (AI)|sparkles", "-",
                                            "Write Metadata to Files|square.and.arrow.down",
                                            "Write UCS to Metadata|doc.badge.gearshape", "Rename Files by UCS|pencil.line"};
    // Flattens the parts in order, so each case spells out only what surrounds the shared block.
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* label;
        std::vector<SidebarMenuItem> items;
        std::vector<std::string> expected;
    };
    // No handler is set, which is enough here: the menus are only described and no item is run.
    SidebarMenuActions none;
    // Each pair of neighbouring local cases isolates one condition. Being unavailable adds
    // "Relocate Folder..." with a divider of its own, being starred turns "Star" into "Unstar",
    // and having a parent adds "Rename", which a root does not offer.
    const std::vector<Case> cases = {
        {"smart row", smartRowMenu(SidebarNavigation::all(), none), batch},
        {"collection", collectionRowMenu(folderRow(3, 1, false, false, FolderType::collection), none),
         join({{"New Collection|folder.badge.plus", "Rename|pencil", "-"}, batch, {"-", "!Remove Collection|trash"}})},
        {"available root", localRowMenu(folderRow(1, std::nullopt, false, false), none),
         join({{"Star Folder|star", "Show in File Manager|folder", "Rescan|arrow.clockwise", "-"}, batch,
               {"-", "!Remove Folder|trash"}})},
        {"unavailable starred root", localRowMenu(folderRow(1, std::nullopt, true, true), none),
         join({{"Unstar Folder|star.slash", "Relocate Folder...|folder.badge.questionmark", "-",
                "Show in File Manager|folder", "Rescan|arrow.clockwise", "-"},
               batch, {"-", "!Remove Folder|trash"}})},
        {"sub-folder", localRowMenu(folderRow(2, 1, false, false), none),
         join({{"Star Folder|star", "Show in File Manager|folder", "Rescan|arrow.clockwise", "Rename|pencil", "-"}, batch,
               {"-", "!Remove Folder|trash"}})},
    };
    for (const auto& c : cases) {
        // Names the row kind in a failure, as the comparison itself prints only the two lists.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(describe(c.items), c.expected);
    }
}

TEST(SidebarMenus, ActionsCarryTheRowScopeAndTheBuiltMenuRunsThem) {
    // Filled by the handlers through a reference, in the order they run, so one comparison at the
    // end checks order, scope and count together. Declared before the host and menu, it outlives
    // both.
    std::vector<std::string> calls;
    // Only four handlers are set. The loop below triggers the other items as well, so those run
    // without a handler and must leave no entry in the list.
    SidebarMenuActions a;
    // A scope that is no folder would be recorded as -1, so "ucs 7" shows that the row's own id
    // reached the handler.
    a.inferUCS = [&](const SidebarNavigation& s) { calls.push_back("ucs " + std::to_string(s.folderId().value_or(-1))); };
    // Records the operation by its enumerator's number. The expected 0, 1, 2 follow the menu's
    // order of writing metadata, writing UCS and renaming, so reordering the enumerators changes
    // these strings.
    a.batchFileOperation = [&](BatchFileOperation op, const SidebarNavigation& s) {
        calls.push_back("batch " + std::to_string(int(op)) + " " + std::to_string(s.folderId().value_or(-1)));
    };
    a.toggleStar = [&](std::int64_t id) { calls.push_back("star " + std::to_string(id)); };
    a.remove = [&](std::int64_t id) { calls.push_back("remove " + std::to_string(id)); };
    QWidget host;
    QMenu* menu = buildSidebarMenu(localRowMenu(folderRow(7, 1, false, false), a), &host);
    std::vector<QString> texts;
    for (QAction* action : menu->actions()) {
        texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
        if (!action->isSeparator()) action->trigger();
    }
    // A sub-folder row gives 13 entries, 10 items and 3 dividers; equal sizes show that dividers
    // become separators in the built menu and are not dropped.
    EXPECT_EQ(texts.size(), localRowMenu(folderRow(7, 1, false, false), a).size());
    EXPECT_EQ(calls, (std::vector<std::string>{"star 7", "ucs 7", "batch 0 7", "batch 1 7", "batch 2 7", "remove 7"}));
}

class SidebarDialogsTest : public SidebarLibraryTest {
protected:
    // The order matters: the base makes the hub, and the dialogs take the hub, model and
    // navigation by reference. Navigation starts on a folder, so a test can tell a kept selection
    // from a changed one.
    void SetUp() override {
        SidebarLibraryTest::SetUp();
        ids = buildSidebarLibrary();
        model = std::make_unique<FolderViewModel>(*hub);
        navigation = std::make_unique<SidebarNavigationBinding>(SidebarNavigation::folder(ids.kicks));
        SidebarDialogSeams seams;
        seams.reveal = [this](const QString& path) { revealed.push_back(path); };
        seams.alert = [this](const QString& title, const QString& message) { ownAlerts.push_back({title, message}); };
        // Shared between the test and the dialogs, so a test can still change the answer after the
        // seams have been moved away.
        picker = std::make_shared<Picker>();
        seams.picker = picker;
        dialogs = std::make_unique<SidebarDialogs>(*hub, *model, *navigation, std::move(seams), &host);
        settle();
    }
    void TearDown() override {
        // The dialogs go first, while the hub, model and navigation they were built on still
        // exist.
        dialogs.reset();
        SidebarLibraryTest::TearDown();
    }
    void settle() {
        // Handles pending events first, so that a reload still waiting in the queue can start
        // before the flag is read. Then waits up to ten seconds for it to end.
        QTest::qWait(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isReloading(); }, 10000));
    }
    // Returns whatever the test put in the answer, at once and without a window. An empty answer,
    // the default, stands for a picker closed without a choice. Prompts are kept for checking.
    struct Picker : FolderPicker {
        QStringList chooseDirectories(const QString& message) override {
            messages.push_back(message);
            return answer;
        }
        QStringList answer;
        QStringList messages;
    };
    // Presses the button with exactly this text in the open dialog, then waits for the operation
    // it began and for the model's reload. After it returns, a test can read the database, disk
    // and model directly.
    void click(const QString& text) {
        QDialog* dialog = dialogs->currentDialog();
        ASSERT_TRUE(dialog);
        for (auto* button : dialog->findChildren<QAbstractButton*>())
            if (button->text() == text) {
                // The click may close the dialog and delete its buttons, so the loop is left
                // through the return and never touches the rest of the list. The events are
                // handled before the last operation is asked for.
                button->click();
                QTest::qWait(0);
                ASSERT_TRUE(waitFor(dialogs->lastOperation()));
                settle();
                return;
            }
        FAIL() << "no button " << text.toStdString();
    }
    // Replaces the whole text, a prefilled name included. QLineEdit reports this through
    // textChanged but not textEdited, so the dialog has to follow the former or read the field
    // when accepted.
    void type(const QString& text) {
        ASSERT_TRUE(dialogs->currentDialog());
        auto* field = dialogs->currentDialog()->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        field->setText(text);
    }
    // Lists direct children only; no parent means the top level, as two empty optionals compare
    // equal. Sorting frees the expected lists from the order in which rows are fetched.
    QStringList collectionNames(std::optional<int64_t> parent) {
        return read([&](Connection& db) {
            QStringList names;
            for (const auto& f : FolderTable::fetchAll(db))
                if (f.type == FolderType::collection && f.parentId == parent) names.push_back(f.name);
            names.sort();
            return names;
        });
    }

    // Members are destroyed in reverse order, so the host widget, declared first, outlasts the
    // dialogs that were given it.
    QWidget host;
    Ids ids;
    std::unique_ptr<FolderViewModel> model;
    std::unique_ptr<SidebarNavigationBinding> navigation;
    std::shared_ptr<Picker> picker;
    std::unique_ptr<SidebarDialogs> dialogs;
    QStringList revealed;
    std::vector<std::pair<QString, QString>> ownAlerts;
};

TEST_F(SidebarDialogsTest, RemoveSelectsRecentlyAddedAndCancelKeepsEverything) {
    // The folder being removed is not the selected one. Cancel leaves the selection on the first
    // folder, while Remove moves it to the recents even so.
    dialogs->confirmRemove(ids.scratch);
    ASSERT_TRUE(dialogs->currentDialog());
    EXPECT_EQ(static_cast<QMessageBox*>(dialogs->currentDialog())->text(), "Are you sure you want to remove this folder?");
    click("Cancel");
    EXPECT_FALSE(dialogs->folderIdToDelete);
    EXPECT_EQ(navigation->value(), SidebarNavigation::folder(ids.kicks));

    dialogs->confirmRemove(ids.scratch);
    // The pending id is held only while the question is open; both answers clear it.
    EXPECT_EQ(dialogs->folderIdToDelete, ids.scratch);
    click("Remove");
    EXPECT_FALSE(dialogs->folderIdToDelete);
    EXPECT_EQ(navigation->value(), SidebarNavigation::smartGroup(SmartGroup::recents));
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder WHERE id = " + std::to_string(ids.scratch)), 0);
}

TEST_F(SidebarDialogsTest, NewCollectionsNestOrNotAndBlankNamesBecomeUntitled) {
    // Names are trimmed before use: "  Loops \n" is stored as "Loops" beside the fixture's
    // "Inner". Three spaces trim to nothing and take the fallback name, at the top level because
    // no parent was given.
    dialogs->openNewCollection(ids.favorites);
    type("  Loops \n");
    click("Create");
    dialogs->openNewCollection(std::nullopt);
    EXPECT_TRUE(dialogs->newCollectionName.isEmpty()) << "each opening starts empty";
    type("   ");
    click("Create");
    EXPECT_EQ(collectionNames(ids.favorites), (QStringList{"Inner", "Loops"}));
    EXPECT_EQ(collectionNames(std::nullopt), (QStringList{"Favorites", "Scratch", "Untitled Collection"}));
}

TEST_F(SidebarDialogsTest, RenameRules) {
    // The dialog works from the row it is handed, so the name set here is what the field shows
    // first.
    auto collection = folderRow(ids.scratch, std::nullopt, false, false, FolderType::collection);
    collection.name = QStringLiteral("Scratch");
    dialogs->openRename(collection);
    EXPECT_EQ(dialogs->currentDialog()->findChild<QLineEdit*>()->text(), "Scratch");
    type("  ");
    click("OK");
    EXPECT_FALSE(dialogs->renameTargetFolderId);
    EXPECT_EQ(collectionNames(std::nullopt), (QStringList{"Favorites", "Scratch"}));
    // The blank name changed nothing, so the row still matches the database and can be used again.
    dialogs->openRename(collection);
    type(" Sketches ");
    click("OK");
    EXPECT_EQ(collectionNames(std::nullopt), (QStringList{"Favorites", "Sketches"}));

    // A local folder's rename is its directory's: refused while the vector run works.
    QDir().mkpath(pathOf("Drums/Kicks"));
    auto kicks = folderRow(ids.kicks, ids.drums, false, false);
    kicks.name = QStringLiteral("Kicks");
    hub->setIsIndexing(true);
    dialogs->openRename(kicks);
    type("Hits");
    click("OK");
    ASSERT_EQ(ownAlerts.size(), 1u);
    EXPECT_EQ(ownAlerts[0].first, "Failed to Rename Collection or Folder");
    EXPECT_TRUE(QFileInfo(pathOf("Drums/Kicks")).isDir());
    // Cleared before the next attempt, or that rename would be refused for the running index and
    // show nothing about the slash.
    hub->setIsIndexing(false);
    dialogs->openRename(kicks);
    type("../Hits");
    click("OK");
    EXPECT_TRUE(QFileInfo(pathOf("Drums/Kicks")).isDir()) << "the hub refuses a name with a slash";
    dialogs->openRename(kicks);
    type("Hits");
    click("OK");
    EXPECT_TRUE(QFileInfo(pathOf("Drums/Hits")).isDir());
}

TEST_F(SidebarDialogsTest, ExternalDropTitleCountsTheFilesAndCancelClearsTheState) {
    // These files need not exist, since the dialog only counts them and the drop is cancelled.
    const QList<QUrl> urls = {QUrl::fromLocalFile("/tmp/a.wav"), QUrl::fromLocalFile("/tmp/b.wav"),
                              QUrl::fromLocalFile("/tmp/c.wav")};
    dialogs->showExternalDrop(urls, ids.kicks);
    ASSERT_TRUE(dialogs->currentDialog());
    EXPECT_EQ(static_cast<QMessageBox*>(dialogs->currentDialog())->text(), "What do you want to do with these 3 files?");
    EXPECT_EQ(dialogs->droppedExternalURLs, urls);
    click("Cancel");
    EXPECT_TRUE(dialogs->droppedExternalURLs.isEmpty());
    EXPECT_FALSE(dialogs->dropTargetFolderId);
}

TEST_F(SidebarDialogsTest, ASecondDropReplacesTheOpenDialogWithoutLosingItsFiles) {
    dialogs->showExternalDrop({QUrl::fromLocalFile("/tmp/a.wav")}, ids.kicks);
    ASSERT_TRUE(dialogs->currentDialog());
    EXPECT_EQ(static_cast<QMessageBox*>(dialogs->currentDialog())->text(), "What do you want to do with this file?");
    const QList<QUrl> second = {QUrl::fromLocalFile("/tmp/b.wav"), QUrl::fromLocalFile("/tmp/c.wav")};
    dialogs->showExternalDrop(second, ids.drums);
    // Lets whatever the first dialog left in the event queue run. Its closing must not clear the
    // urls and target that now belong to the second drop.
    QTest::qWait(0);
    EXPECT_EQ(dialogs->droppedExternalURLs, second);
    EXPECT_EQ(dialogs->dropTargetFolderId, ids.drums);
    EXPECT_EQ(static_cast<QMessageBox*>(dialogs->currentDialog())->text(), "What do you want to do with these 2 files?");
}

TEST_F(SidebarDialogsTest, ExternalCopyCapturesTheDropAtTheClick) {
    QFile file(pathOf("outside.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    dialogs->showExternalDrop({QUrl::fromLocalFile(pathOf("outside.wav"))}, ids.drums);
    QDialog* dialog = dialogs->currentDialog();
    // Presses the button directly because the click helper waits for the copy to end, and the next
    // check is about the state before that.
    for (auto* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == "Copy to Folder") button->click();
    EXPECT_TRUE(dialogs->droppedExternalURLs.isEmpty()) << "cleared at the click, not when the copy ends";
    ASSERT_TRUE(waitFor(dialogs->lastOperation()));
    // Both files exist afterwards, which tells a copy from a move.
    EXPECT_TRUE(QFile::exists(pathOf("Drums/outside.wav")));
    EXPECT_TRUE(QFile::exists(pathOf("outside.wav")));
}

TEST_F(SidebarDialogsTest, RelocateAndRevealGoThroughTheirSeams) {
    // With nothing chosen the operation still completes, having asked exactly once.
    picker->answer = {};
    ASSERT_TRUE(waitFor(dialogs->relocateFolder(ids.gone)));
    EXPECT_EQ(picker->messages, QStringList{"Select the folder's current location"});
    QDir().mkpath(pathOf("Found/Gone"));
    // The sub-folder is made under the new place as well, because the reveal below asks for the
    // child: relocating the parent must carry the child's path along.
    QDir().mkpath(pathOf("Found/Gone/Takes"));
    picker->answer = {pathOf("Found/Gone")};
    ASSERT_TRUE(waitFor(dialogs->relocateFolder(ids.gone)));
    settle();
    ASSERT_TRUE(waitFor(dialogs->revealFolder(ids.goneSub)));
    ASSERT_EQ(revealed.size(), 1u);
    // Canonical paths resolve symbolic links, so a temporary directory reached by two spellings
    // still compares equal.
    EXPECT_EQ(QFileInfo(revealed[0]).canonicalFilePath(), QFileInfo(pathOf("Found/Gone/Takes")).canonicalFilePath());
    // An unresolvable folder reveals nothing.
    ASSERT_TRUE(waitFor(dialogs->revealFolder(ids.orphan)));
    EXPECT_EQ(revealed.size(), 1u);
}

} // namespace
} // namespace vessa::test
