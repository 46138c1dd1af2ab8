/*
 * Keeps one process-wide getter and renderer behind a mutex; install replaces both together, and
 * each reader copies its function under the lock, then calls the copy.
 */
#include "Features/VST3/PluginEffectPort.h"

#include <QMutex>

namespace vessa {

namespace {

struct Port {
    QMutex mutex;
    PluginEffectPort::Getter getter;
    PluginEffectPort::Renderer renderer;
};

Port& port() {
    // Never deleted, so late calls during exit still find it.
    static auto* instance = new Port;
    return *instance;
}

} // namespace

void PluginEffectPort::install(Getter getter, Renderer renderer) {
    QMutexLocker lock(&port().mutex);
    port().getter = std::move(getter);
    port().renderer = std::move(renderer);
}

std::optional<VST3Effect> PluginEffectPort::selectedEffect() {
    Getter getter;
    {
        // Calling outside the lock lets renders overlap and the function re-enter this class.
        QMutexLocker lock(&port().mutex);
        getter = port().getter;
    }
    return getter ? getter() : std::nullopt;
}

std::optional<PcmBuffer> PluginEffectPort::render(const PcmBuffer& region, const VST3Effect& effect, bool includeTail) {
    Renderer renderer;
    {
        QMutexLocker lock(&port().mutex);
        renderer = port().renderer;
    }
    return renderer ? renderer(region, effect, includeTail) : std::nullopt;
}

} // namespace vessa
