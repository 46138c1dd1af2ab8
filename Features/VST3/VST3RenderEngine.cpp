/*
 * Renders audio through one cached plug-in instance and opens the editor on that same instance.
 * handle_, cachedKey_ and editorHandle_ belong together under mutex_; the methods ending in Locked
 * expect the caller to hold it. A different bundle, class, rate or channel count replaces the
 * instance, and a failed render drops it. An editor is closed before its renderer is disposed, and
 * when an instance is dropped off the GUI thread, both steps are queued to that thread.
 */
#include "Features/VST3/VST3RenderEngine.h"

#include "Extensions/Diagnostics.h"
#include "Services/Preprocess/RenderSupport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cmath>
#include <cstring>

namespace vessa {

namespace {

// The host library holds each output channel to 2^29 frames.
constexpr std::int64_t kMaxFramesPerChannel = std::int64_t(1) << 29;

// strnlen stops at the buffer's end, so a message that fills all 256 bytes without a terminator is
// still read within bounds.
QString errorText(const char (&buffer)[256]) {
    return QString::fromUtf8(buffer, qsizetype(strnlen(buffer, sizeof buffer)));
}

bool onGuiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

VST3RenderEngine& VST3RenderEngine::shared() {
    static auto* engine = new VST3RenderEngine;
    return *engine;
}

VST3RenderEngine::VST3RenderEngine() = default;

VST3RenderEngine::~VST3RenderEngine() {
    // Only engines made for a test are ever destroyed; the shared one lives to the end.
    std::lock_guard lock(mutex_);
    if (editorHandle_) vst3_editor_close(editorHandle_);
    vst3_renderer_dispose(handle_);
}

QString VST3RenderEngine::instanceKey(const VST3Effect& effect, double sampleRate, int channels) {
    // The rate is cut to whole hertz: a stereo instance at 48000 Hz has a key ending in
    // "|48000|2".
    return effect.bundlePath + u'|' + effect.classID + u'|' + QString::number(static_cast<qint64>(sampleRate)) + u'|' +
           QString::number(channels);
}

void VST3RenderEngine::dropInstanceLocked() {
    // The fields are emptied first, so the engine can build a new instance as soon as the lock is
    // free, even while the old pair still waits to be closed.
    vst3_editor* editor = std::exchange(editorHandle_, nullptr);
    vst3_renderer* renderer = std::exchange(handle_, nullptr);
    cachedKey_.clear();
    if (!editor) {
        vst3_renderer_dispose(renderer);
        return;
    }
    if (onGuiThread()) {
        vst3_editor_close(editor);
        vst3_renderer_dispose(renderer);
        announceDroppedEditor();
        return;
    }
    // Closing here would wait for the GUI thread, which may itself be waiting for this lock.
    QMetaObject::invokeMethod(
        this,
        [this, editor, renderer] {
            {
                // By now the caller's lock may be released, so it is taken again to keep the
                // closing apart from renders.
                std::lock_guard lock(mutex_);
                vst3_editor_close(editor);
                vst3_renderer_dispose(renderer);
            }
            announceDroppedEditor();
        },
        Qt::QueuedConnection);
}

void VST3RenderEngine::announceDroppedEditor() {
    // Later, outside the lock; and not when an editor opened since, whose window must stay.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!hasOpenEditor()) emit editorDropped();
        },
        Qt::QueuedConnection);
}

bool VST3RenderEngine::ensureInstanceLocked(const VST3Effect& effect, double sampleRate, int channels) {
    const QString key = instanceKey(effect, sampleRate, channels);
    if (handle_ && cachedKey_ == key) return true;
    // The old instance goes even if the new one cannot be created. The key then stays empty, and
    // the next call tries again.
    dropInstanceLocked();
    char error[256] = {};
    const QByteArray bundle = effect.bundlePath.toUtf8();
    const QByteArray classID = effect.classID.toUtf8();
    handle_ = vst3_renderer_create(bundle.constData(), classID.constData(), channels, error, sizeof error, sampleRate);
    if (!handle_) {
        diag::warning(("[VST3] failed to instantiate " + effect.name + ": " + errorText(error)).toStdString());
        return false;
    }
    cachedKey_ = key;
    return true;
}

std::optional<PcmBuffer> VST3RenderEngine::render(const PcmBuffer& buffer, const VST3Effect& effect, bool includeTail) {
    const int channels = buffer.channelCount();
    const double rate = buffer.sampleRate();
    if (channels < 1 || channels > 2 || buffer.frameLength() == 0 || !std::isfinite(rate) || rate <= 0) return std::nullopt;
    // This limit also makes the later cast of frames to int lossless.
    if (buffer.frameLength() > std::size_t(kMaxFramesPerChannel)) return std::nullopt;
    const auto frames = std::int64_t(buffer.frameLength());

    std::lock_guard lock(mutex_);
    if (!ensureInstanceLocked(effect, rate, channels) || !handle_) return std::nullopt;
    // A negative tail counts as none. With 48000 frames and a tail of 24000, the capacity is 72000
    // frames per channel.
    const std::int64_t tail = includeTail ? std::max(0, vst3_renderer_tail_frames(handle_)) : 0;
    const std::int64_t capacity = frames + tail;  // both below 2^31: no overflow in 64 bits
    if (capacity > kMaxFramesPerChannel || !effects::fitsBudget(capacity, channels)) return std::nullopt;
    auto planes = effects::allocatePlanes(capacity, channels);
    if (!planes) return std::nullopt;

    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    for (int c = 0; c < channels; ++c) {
        inputs.push_back(buffer.channel(c).data());
        outputs.push_back((*planes)[std::size_t(c)].data());
    }
    int produced = 0;
    const int status = vst3_renderer_process(handle_, inputs.data(), channels, int(frames), outputs.data(), channels,
                                             includeTail, &produced);
    // Fewer frames than the capacity are fine: 60000 produced out of 72000 cuts each plane to
    // 60000. No frames at all counts as a failure, even with status 0.
    if (status == 0 && produced > 0 && produced <= capacity) {
        for (auto& plane : *planes) plane.resize(std::size_t(produced));
        return PcmBuffer(std::move(*planes), rate, buffer.channelMask());
    }
    diag::warning(("[VST3] render failed for " + effect.name +
                   ": the cached instance is dropped, so the next render builds it again")
                      .toStdString());
    // This closes an open editor as well, since its renderer goes away.
    dropInstanceLocked();
    return std::nullopt;
}

// An empty optional means success; otherwise the text says what failed.
std::optional<QString> VST3RenderEngine::openEditor(const VST3Effect& effect, double sampleRate, int channels,
                                                    void* parent) {
    if (channels < 1 || channels > 2) return QStringLiteral("unsupported channel count");
    std::lock_guard lock(mutex_);
    if (!ensureInstanceLocked(effect, sampleRate, channels)) return QStringLiteral("failed to instantiate plug-in");
    if (!handle_) return QStringLiteral("no renderer instance");
    // Reached with an editor only when the instance was reused; a replaced instance has already
    // taken its editor with it.
    if (editorHandle_) vst3_editor_close(std::exchange(editorHandle_, nullptr));
    char error[256] = {};
    editorHandle_ = vst3_editor_open(handle_, parent, error, sizeof error);
    if (editorHandle_) return std::nullopt;
    const QString text = errorText(error);
    diag::warning(("[VST3] failed to open editor for " + effect.name + ": " + text).toStdString());
    // No editor is open at this point, so the renderer can be disposed directly, without
    // dropInstanceLocked and its signal.
    vst3_renderer_dispose(std::exchange(handle_, nullptr));
    cachedKey_.clear();
    return text;
}

// Leaves the instance cached, so a following render with the same key uses it again.
void VST3RenderEngine::closeEditor() {
    std::lock_guard lock(mutex_);
    if (editorHandle_) vst3_editor_close(std::exchange(editorHandle_, nullptr));
}

bool VST3RenderEngine::hasOpenEditor() {
    std::lock_guard lock(mutex_);
    return editorHandle_ != nullptr;
}

} // namespace vessa
