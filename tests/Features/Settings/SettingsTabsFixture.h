// The fixture of the settings tab tests: real registry and backup service on a temporary library.
#pragma once

#include "Features/Settings/AdvancedSettingsTab.h"
#include "Features/Settings/SettingsWindow.h"

#include "DesignSystem/InAppShortcutRecorder.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Services/Database/BackupManager.h"
#include "Services/Helper/GlobalShortcuts.h"

#include "../ExternalEditor/EditorTestSupport.h"

namespace vessa::test {
// The services hold references into lib, so lib is declared first and destroyed last. The tests
// build their tabs and windows as locals, which go before any of these members.
struct TabsFixture : ::testing::Test {
    LibraryFixture lib;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<ExternalEditorManager> editors;
    std::unique_ptr<BackupManager> backups;
    int exits = 0;

    void SetUp() override {
        shortcuts = std::make_unique<GlobalShortcuts>(*lib.settings);
        // The pool is handed over as a function, so it is looked up when needed instead of being
        // bound at construction.
        editors = std::make_unique<ExternalEditorManager>([this]() -> ConnectionPool& { return lib.pool(); }, *lib.settings,
                                                          ExternalEditorManager::AppPicker{});
        BackupEnvironment env = BackupEnvironment::standard();
        env.pool = [this]() -> ConnectionPool& { return lib.pool(); };
        env.settings = lib.settings.get();
        env.supportFolder = lib.dir.path();
        // A restore that would end the application only raises this count, so the test process
        // survives and can check whether an exit was asked for.
        env.exitProcess = [this] { ++exits; };
        backups = std::make_unique<BackupManager>(env);
    }
    // The result refers to the fixture's objects and owns none of them. Without an argument the
    // server control is empty.
    SettingsView::Services services(AdvancedSettingsTab::ServerControl server = {}) {
        return {*lib.settings, *shortcuts, *editors, *backups, std::move(server), {}};
    }
    static QString text(InAppShortcutRecorder* recorder) { return recorder->field()->text(); }
};

// A stand-in server that records its serial stops and starts, each finishing on a later turn.
struct RecordingServer {
    QStringList calls;
    // A stop sets this to zero and a start adds one, so two starts with no stop between them show
    // as 2.
    int running = 0;
    // Both functions capture this object, so it must outlive the tab that is given them.
    AdvancedSettingsTab::ServerControl control() {
        return {[this] {
                    calls << "stop";
                    running = 0;
                    return QtFuture::makeReadyFuture();
                },
                [this](int port) {
                    calls << QStringLiteral("start %1").arg(port);
                    ++running;
                    return QtFuture::makeReadyFuture();
                }};
    }
};


} // namespace vessa::test
