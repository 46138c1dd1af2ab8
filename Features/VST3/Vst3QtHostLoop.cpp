/*
 * Gives the host library a table of plain functions, each of which gets the loop object back from
 * its context pointer. A registration is given its id at once on the calling thread, while the Qt
 * object behind it is created, and later removed, on the loop's own thread. The two maps are
 * changed only there, so they need no lock. Queued calls keep their order, so a worker's remove()
 * runs after the watch() or addTimer() it queued earlier.
 */
#include "Features/VST3/Vst3QtHostLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <climits>

namespace vessa {

// The thread that makes the first call becomes the object's thread, and therefore the one on which
// the callbacks run.
Vst3QtHostLoop& Vst3QtHostLoop::shared() {
    static auto* loop = new Vst3QtHostLoop;
    return *loop;
}

void Vst3QtHostLoop::install() {
    // The static initialiser makes the registration happen once, even when several threads call
    // together.
    static const bool installed = [] {
        const vst3_host_loop api = shared().api();
        vst3_set_host_loop(&api);
        return true;
    }();
    (void)installed;
}

Vst3QtHostLoop::Vst3QtHostLoop() = default;

Vst3QtHostLoop::~Vst3QtHostLoop() {
    for (auto& [id, notifier] : notifiers_) delete notifier;
    for (auto& [id, timer] : timers_) delete timer;
}

// A queued fn outlives the caller's stack frame, so the functions passed in capture by value.
template <class F>
void Vst3QtHostLoop::onLoopThread(F fn) {
    if (QThread::currentThread() == thread()) fn();
    else QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection);
}

std::uint64_t Vst3QtHostLoop::watch(int fd, void (*callback)(void*, int), void* context) {
    // Watches and timers draw on one counter, so an id belongs to one kind only and remove() can
    // try both maps. Counting starts at 1.
    const std::uint64_t id = ++nextId_;
    onLoopThread([=, this] {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [callback, context, fd] { callback(context, fd); });
        notifiers_[id] = notifier;
    });
    return id;
}

std::uint64_t Vst3QtHostLoop::addTimer(std::uint64_t intervalMs, void (*callback)(void*), void* context) {
    const std::uint64_t id = ++nextId_;
    onLoopThread([=, this] {
        auto* timer = new QTimer(this);
        // QTimer takes an int, so 5000000000 ms becomes 2147483647 instead of a wrapped value.
        timer->setInterval(int(std::min<std::uint64_t>(intervalMs, std::uint64_t(INT_MAX))));
        connect(timer, &QTimer::timeout, this, [callback, context] { callback(context); });
        timer->start();
        timers_[id] = timer;
    });
    return id;
}

void Vst3QtHostLoop::remove(std::uint64_t id) {
    onLoopThread([=, this] {
        // deleteLater: a callback may remove its own registration while it runs.
        if (auto it = notifiers_.find(id); it != notifiers_.end()) {
            // Disabling stops the watch immediately, although the object itself lives on until the
            // event loop deletes it.
            it->second->setEnabled(false);
            it->second->disconnect();
            it->second->deleteLater();
            notifiers_.erase(it);
        }
        if (auto it = timers_.find(id); it != timers_.end()) {
            it->second->stop();
            it->second->disconnect();
            it->second->deleteLater();
            timers_.erase(it);
        }
    });
}

void Vst3QtHostLoop::resizeParent(void* parent, int width, int height) {
    QWidget* widget = QWidget::find(WId(reinterpret_cast<std::uintptr_t>(parent)));
    if (widget && width > 0 && height > 0) widget->resize(width, height);
}

vst3_host_loop Vst3QtHostLoop::api() {
    vst3_host_loop loop{};
    loop.context = this;
    loop.watch_fd = [](void* self, int fd, void (*callback)(void*, int), void* context) -> std::uint64_t {
        return static_cast<Vst3QtHostLoop*>(self)->watch(fd, callback, context);
    };
    loop.add_timer = [](void* self, std::uint64_t ms, void (*callback)(void*), void* context) -> std::uint64_t {
        return static_cast<Vst3QtHostLoop*>(self)->addTimer(ms, callback, context);
    };
    loop.remove = [](void* self, std::uint64_t id) { static_cast<Vst3QtHostLoop*>(self)->remove(id); };
    // Queued even on the loop's own thread, so fn never runs inside the call that posted it.
    loop.post = [](void* self, void (*fn)(void*), void* context) {
        QMetaObject::invokeMethod(static_cast<Vst3QtHostLoop*>(self), [fn, context] { fn(context); },
                                  Qt::QueuedConnection);
    };
    // On the loop's thread the resize is done before the call returns; from another thread it is
    // queued, and the caller does not wait.
    loop.set_parent_size = [](void* self, void* parent, int width, int height) {
        auto* loopObject = static_cast<Vst3QtHostLoop*>(self);
        QMetaObject::invokeMethod(loopObject, [parent, width, height] { resizeParent(parent, width, height); },
                                  QThread::currentThread() == loopObject->thread() ? Qt::DirectConnection
                                                                                   : Qt::QueuedConnection);
    };
    return loop;
}

} // namespace vessa
