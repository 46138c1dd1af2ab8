// The host library's event loop on Qt's GUI thread: a plug-in editor's descriptors become
// QSocketNotifiers, its timers QTimers, posted calls queued invocations, and a resize request
// resizes the native widget whose winId() the editor was opened in.
#pragma once

#include "Features/VST3/Host/VST3Host.h"

#include <QObject>

#include <atomic>
#include <map>

class QSocketNotifier;
class QTimer;

namespace vessa {

class Vst3QtHostLoop : public QObject {
    Q_OBJECT
public:
    // Created on the GUI thread on first use; never freed.
    static Vst3QtHostLoop& shared();
    // Registers the shared loop with the host library, once; GUI thread, before any editor opens.
    static void install();

    Vst3QtHostLoop();
    ~Vst3QtHostLoop() override;

    vst3_host_loop api();
    // Number of live descriptor watches and timers.
    std::size_t registrations() const { return notifiers_.size() + timers_.size(); }

    // Resizes the native widget with this window id; nothing when no widget has it.
    static void resizeParent(void* parent, int width, int height);

private:
    std::uint64_t watch(int fd, void (*callback)(void*, int), void* context);
    std::uint64_t addTimer(std::uint64_t intervalMs, void (*callback)(void*), void* context);
    void remove(std::uint64_t id);
    // Runs fn on the GUI thread: at once when already there, else queued (never waited for: the
    // GUI thread may be waiting for the caller).
    template <class F>
    void onLoopThread(F fn);

    std::atomic<std::uint64_t> nextId_{0};
    std::map<std::uint64_t, QSocketNotifier*> notifiers_;
    std::map<std::uint64_t, QTimer*> timers_;
};

} // namespace vessa
