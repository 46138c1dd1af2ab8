// What an insertion needs of the desktop: whether synthesized input is possible, the clipboard,
// the editor's running process, activating it, the active window's process and the paste
// keystroke. X11Desktop is the real one; tests use a fake.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vessa {

class DesktopPlatform {
public:
    enum class PasteResult { sent, focusLost };

    virtual ~DesktopPlatform() = default;

    // Synthesized key events can be sent (an X11 display with XTEST).
    virtual bool canSynthesizeInput() = 0;
    // Puts the files on the clipboard; true when the clipboard is ours afterwards.
    virtual bool writeFileURLsToClipboard(const QList<QUrl>& urls) = 0;
    // The lowest pid, other than ours, that runs `programPath` (canonical).
    virtual std::optional<qint64> runningProcess(const QString& programPath) = 0;
    // Asks the window manager to activate a window of `pid`; false when it has none.
    virtual bool activate(qint64 pid) = 0;
    // The pid of the active window.
    virtual std::optional<qint64> frontmostProcess() = 0;
    // Ctrl+V to the active window, each event only while it still belongs to `pid`.
    virtual PasteResult paste(qint64 pid) = 0;

    // The process-wide platform (X11Desktop; off X11 it refuses synthesized input).
    static DesktopPlatform& shared();
};

} // namespace vessa
