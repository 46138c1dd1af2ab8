/*
 * Carries out an insertion as a chain of steps, each of which must succeed before the next: input
 * support, chosen editor, files, clipboard, running process, activation, focus check and paste. A
 * failing step shows an alert and returns a finished future. Two parts are asynchronous, fetching
 * the files and waiting after activation, and unwrap() joins them into the one future the caller
 * gets. The desktop, editor registry, context and toasts are held by reference and must outlive
 * the manager.
 */
#include "Services/DAWInsertion/DAWInsertionManager.h"

#include "Features/ExternalEditor/DesktopEntry.h"
#include "Features/ExternalEditor/ExternalEditorManager.h"
#include "Features/Waveform/InsertionHooks.h"
#include "Services/DAWInsertion/DesktopPlatform.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Helper/SystemAlert.h"
#include "Services/Helper/ToastManager.h"
#include "Services/Library/JobChain.h"

#include <QPromise>
#include <QTimer>
#include <QFuture>

#include <memory>

namespace vessa {

namespace {

void warn(const QString& title, const QString& message) { showSystemAlert(title, AlertStyle::warning, message); }


} // namespace

DAWInsertionManager::DAWInsertionManager(DesktopPlatform& platform, ExternalEditorManager& editors,
                                         DAWInsertionContext& context, ToastManager& toasts, QObject* parent)
    : QObject(parent), platform_(platform), editors_(editors), context_(context), toasts_(toasts) {}

DAWInsertionManager& DAWInsertionManager::shared() {
    // Held through a pointer, so no destructor runs at exit and the order in which other statics
    // are destroyed does not matter here.
    static auto* instance = new DAWInsertionManager(DesktopPlatform::shared(), ExternalEditorManager::shared(),
                                                    DAWInsertionContext::shared(), ToastManager::shared());
    return *instance;
}

void DAWInsertionManager::installHooks(ExternalEditorManager& editors) {
    // The first hook keeps a reference to `editors`, which must therefore live as long as the
    // hooks are installed. It asks for the editor at each call, so the name is current.
    InsertionHooks::shared().install(
        [&editors]() -> std::optional<QString> {
            const auto editor = editors.insertionEditor();
            return editor ? std::optional<QString>(editor->name) : std::nullopt;
        },
        [] { insertCurrentSelection(); });
    // Both signals lead to the same notification. The hooks object is the connections' context, so
    // they end with it.
    auto notify = [] { InsertionHooks::shared().notifyEditorChanged(); };
    QObject::connect(&editors, &ExternalEditorManager::insertionEditorIDChanged, &InsertionHooks::shared(), notify);
    QObject::connect(&editors, &ExternalEditorManager::editorsChanged, &InsertionHooks::shared(), notify);
}

QFuture<void> DAWInsertionManager::insert() {
    // 1. Linux grants no accessibility permission; synthesized input needs X11 with XTEST.
    if (!platform_.canSynthesizeInput()) {
        warn(QStringLiteral("Insertion Not Available"),
             QStringLiteral("Inserting into an editor needs an X11 display with the XTEST extension."));
        return finishedFuture();
    }
    // 2.
    const auto editor = editors_.insertionEditor();
    if (!editor) {
        warn(QStringLiteral("No Insert Editor Selected"), QStringLiteral("Choose an editor in Settings before using the insert shortcut."));
        return finishedFuture();
    }
    // The editor and its name are copied into the continuation, which can run after this function
    // has returned. The editor chosen at the start thus stays the target even if the setting
    // changes while the files are being prepared.
    const QString name = editor->name;
    // 3.
    return context_.urlsToInsert()
        .then(this, [this, editor = *editor, name](std::optional<QList<QUrl>> urls) -> QFuture<void> {
            // Passing `this` to then() makes this part run in the manager's thread, where alerts
            // and the clipboard may be used. No value means that there is nothing to insert.
            if (!urls) {
                warn(QStringLiteral("Nothing to Insert"), QStringLiteral("Select audio files or a waveform range in Vessa first."));
                return finishedFuture();
            }
            // 4. The clipboard is not restored afterwards, also when a later step fails.
            if (!platform_.writeFileURLsToClipboard(*urls)) {
                showSystemAlert(QStringLiteral("Unable to Copy Files"), AlertStyle::critical,
                                QStringLiteral("Vessa could not place the selected audio on the clipboard."));
                return finishedFuture();
            }
            // 5. An editor whose file is gone counts as not open.
            const auto app = ExternalEditorManager::applicationPath(editor);
            // A missing application and one without a program path both end up as an empty string,
            // so a single test below covers them and no process is looked up.
            const QString program = app ? EditorApplication::programPath(*app) : QString();
            const auto pid = program.isEmpty() ? std::nullopt : platform_.runningProcess(program);
            if (!pid) {
                warn(QStringLiteral("Editor Is Not Open"), QStringLiteral("Open %1 and try the insert shortcut again.").arg(name));
                return finishedFuture();
            }
            // 6.
            if (!platform_.activate(*pid)) {
                // Activation is only a request: success here does not mean that the editor has the
                // focus, which is why the front process is checked again after the wait.
                warn(QStringLiteral("Unable to Activate Editor"), QStringLiteral("Vessa could not bring %1 to the front.").arg(name));
                return finishedFuture();
            }
            // 7. The wait keeps the GUI thread free.
            auto promise = std::make_shared<QPromise<void>>();
            // The promise is shared because it must outlive this scope: the timer's lambda
            // finishes it later.
            promise->start();
            QTimer::singleShot(kActivationWaitMs, this, [this, promise, pid = *pid, name] {
                const QString focusTitle = QStringLiteral("Editor Did Not Become Active");
                const QString focusMessage = QStringLiteral("Focus %1's timeline and try the insert shortcut again.").arg(name);
                // 8.
                if (platform_.frontmostProcess() != pid) {
                    // frontmostProcess() returns an optional, and an empty one differs from every
                    // pid, so an unknown active window also ends here and no key is sent.
                    warn(focusTitle, focusMessage);
                } else if (platform_.paste(pid) == DesktopPlatform::PasteResult::focusLost) {
                    // 9. Another window came to the front during the keystroke.
                    warn(focusTitle, focusMessage);
                } else {
                    // 10.
                    toasts_.show(QStringLiteral("Pasted into %1").arg(name), 3);
                }
                // Reached after each of the three outcomes, so a refused paste ends the insertion
                // as well.
                promise->finish();
            });
            // Still unfinished at this point. unwrap() replaces the outer future by this one, so
            // the caller's future does not finish before the timer has run.
            return promise->future();
        })
        .unwrap();
}

} // namespace vessa
