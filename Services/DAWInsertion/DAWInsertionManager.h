// The insert action: puts the current selection (the selected files, or the preview pane's range
// exported as a new clip) on the clipboard, brings the insertion editor to the front and sends it
// Ctrl+V. Every outcome is an alert or the toast "Pasted into <name>". GUI thread only.
#pragma once

#include <QFuture>
#include <QObject>

namespace vessa {

class DAWInsertionContext;
class DesktopPlatform;
class ExternalEditorManager;
class ToastManager;

class DAWInsertionManager : public QObject {
    Q_OBJECT
public:
    // Between the activation request and the check that the editor is in front.
    static constexpr int kActivationWaitMs = 250;

    DAWInsertionManager(DesktopPlatform& platform, ExternalEditorManager& editors, DAWInsertionContext& context,
                        ToastManager& toasts, QObject* parent = nullptr);
    static DAWInsertionManager& shared();

    // The shared manager's insertion (the global shortcut and the preview pane's button).
    static QFuture<void> insertCurrentSelection() { return shared().insert(); }
    // Finishes when the insertion has ended, whatever its outcome.
    QFuture<void> insert();

    // Fills the preview pane's insertion hooks: the registry's insertion editor, and the shared
    // manager's insertion.
    static void installHooks(ExternalEditorManager& editors);

private:
    DesktopPlatform& platform_;
    ExternalEditorManager& editors_;
    DAWInsertionContext& context_;
    ToastManager& toasts_;
};

} // namespace vessa
