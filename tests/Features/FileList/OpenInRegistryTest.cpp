// The row menu's "Open In..." on the real editor registry: a list built before the registry
// existed still lists what the registry holds at each menu, "Add External Editor..." registers
// through it, an editor entry starts the editor's program on the row's file, and a registry made
// anew on the same library (the next start) lists the same editors.
#include "Features/ExternalEditor/EditorListAdapter.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Features/FileList/EditorListSource.h"
#include "tests/Features/FileList/FileListFixture.h"

#include <QAction>
#include <QFile>

using namespace vessa;
using namespace vessa::test;

namespace {

// The "Open In..." submenu's titles, "-" for a divider.
QStringList openInTitles(QMenu* menu, QMenu** submenu = nullptr) {
    for (QAction* action : menu->actions()) {
        if (action->text() != QStringLiteral("Open In...") || !action->menu()) continue;
        if (submenu) *submenu = action->menu();
        QStringList titles;
        for (QAction* entry : action->menu()->actions()) titles << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
        return titles;
    }
    return {QStringLiteral("(no Open In... submenu)")};
}

QAction* entryTitled(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

} // namespace

class OpenInRegistry : public FileListTest {
protected:
    void SetUp() override {
        FileListTest::SetUp();
        setSharedEditorListSource(nullptr);
        QDir().mkpath(pathOf(QStringLiteral("Sounds")));
        QFile sound(pathOf(QStringLiteral("Sounds/rain.wav")));
        ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
        sound.write("RIFF");
        sound.close();
        // Built while no registry exists, as the main window is when the settings were never opened.
        makeView({listRow(1, QStringLiteral("rain.wav"), pathOf(QStringLiteral("Sounds")))});
    }
    void TearDown() override {
        menu.reset(); // the view's child: it goes before the view
        setSharedEditorListSource(nullptr);
        adapter.reset();
        registry.reset();
        FileListTest::TearDown();
    }

    // The process's registry and its menu source, made now on the fixture's library.
    void startRegistry() {
        adapter.reset();
        registry = std::make_unique<ExternalEditorManager>([this]() -> ConnectionPool& { return manager->dbPool(); },
                                                           *settings, [this]() -> std::optional<QString> {
                                                               ++picks;
                                                               return picked;
                                                           });
        adapter = std::make_unique<EditorListAdapter>(*registry);
        setSharedEditorListSource(adapter.get());
        ASSERT_TRUE(waitFor(registry->fetchEditors()));
    }
    // An executable that writes the file it was asked to open into `log`.
    QString editorProgram(const QString& name, const QString& log) {
        const QString path = pathOf(QStringLiteral("Apps/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(log).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QStringList menuEditors(QMenu** submenu = nullptr) {
        menu.reset(view->makeRowMenu(0));
        return menu ? openInTitles(menu.get(), submenu) : QStringList{QStringLiteral("(no menu)")};
    }

    std::unique_ptr<ExternalEditorManager> registry;
    std::unique_ptr<EditorListAdapter> adapter;
    std::unique_ptr<QMenu> menu;
    std::optional<QString> picked;
    int picks = 0;
};

TEST_F(OpenInRegistry, TheMenuFollowsTheRegistryMadeAfterTheList) {
    startRegistry();
    EXPECT_EQ(menuEditors(), (QStringList{"Add External Editor..."}));

    // Registered elsewhere (the Editors tab): the next menu lists it.
    const QString waveLog = pathOf(QStringLiteral("wave.log"));
    ASSERT_TRUE(waitFor(registry->addApplication(editorProgram(QStringLiteral("WaveEdit"), waveLog))));
    EXPECT_EQ(menuEditors(), (QStringList{"WaveEdit", "-", "Add External Editor..."}));

    // "Add External Editor..." asks for an application and registers it.
    picked = editorProgram(QStringLiteral("Looper"), pathOf(QStringLiteral("looper.log")));
    QMenu* openIn = nullptr;
    menuEditors(&openIn);
    ASSERT_TRUE(openIn);
    QAction* add = entryTitled(openIn, QStringLiteral("Add External Editor..."));
    ASSERT_TRUE(add);
    add->trigger();
    EXPECT_EQ(picks, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return registry->editors().size() == 2; }, 30000));
    EXPECT_EQ(menuEditors(), (QStringList{"WaveEdit", "Looper", "-", "Add External Editor..."}));

    // An editor entry opens the row's file in that editor's program.
    menuEditors(&openIn);
    QAction* wave = entryTitled(openIn, QStringLiteral("WaveEdit"));
    ASSERT_TRUE(wave);
    wave->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(waveLog).size() > 0; }, 30000));
    QFile log(waveLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()), pathOf(QStringLiteral("Sounds/rain.wav")));
    EXPECT_TRUE(presenter->alerts.empty());

    // The next start: a new registry on the same library, the same list.
    setSharedEditorListSource(nullptr);
    EXPECT_EQ(menuEditors(), (QStringList{"Add External Editor..."}));
    startRegistry();
    EXPECT_EQ(menuEditors(), (QStringList{"WaveEdit", "Looper", "-", "Add External Editor..."}));
}
