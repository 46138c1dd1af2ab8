// The desktop of an X11 session: the clipboard through Qt, the editor's process through /proc,
// activation and the active window through the EWMH properties (_NET_ACTIVE_WINDOW,
// _NET_CLIENT_LIST, _NET_WM_PID), and Ctrl+V through XTEST on a display connection of its own.
#pragma once

#include "Services/DAWInsertion/DesktopPlatform.h"

#include <QStringList>

namespace vessa {

class X11Desktop : public DesktopPlatform {
public:
    X11Desktop();
    ~X11Desktop() override;

    bool canSynthesizeInput() override;
    bool writeFileURLsToClipboard(const QList<QUrl>& urls) override;
    std::optional<qint64> runningProcess(const QString& programPath) override;
    bool activate(qint64 pid) override;
    std::optional<qint64> frontmostProcess() override;
    PasteResult paste(qint64 pid) override;

    // The top-level windows the window manager lists for `pid`.
    std::vector<unsigned long> windowsOf(qint64 pid);

private:
    bool open();
    unsigned long serverTime();

    void* display_ = nullptr; // Display
    unsigned long timeWindow_ = 0;
};

} // namespace vessa
