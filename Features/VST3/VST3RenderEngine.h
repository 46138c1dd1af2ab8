// The app's one owner of plug-in instances: at most one offline renderer, keyed by effect, sample
// rate and channel count, which renders for the preview and the export and carries the open
// editor, so that what the user sets in the editor applies to the next render. Every host-library
// call on that renderer (and the in-process scan) runs under its one lock.
#pragma once

#include "Features/VST3/VST3Effect.h"
#include "Features/VST3/Host/VST3Host.h"
#include "Services/Preprocess/PcmBuffer.h"

#include <QObject>
#include <QString>

#include <mutex>
#include <optional>

namespace vessa {

class VST3RenderEngine : public QObject {
    Q_OBJECT
public:
    // Created on first use, never freed (a plug-in's shutdown at exit is not worth its risks).
    static VST3RenderEngine& shared();
    VST3RenderEngine();
    ~VST3RenderEngine() override;

    // "<bundle>|<class id>|<rate truncated>|<channels>".
    static QString instanceKey(const VST3Effect& effect, double sampleRate, int channels);

    // Any thread; blocks while another engine call runs. The processed audio (frames + the
    // plug-in's tail when includeTail), or nothing for 0 frames, a channel count other than 1 or
    // 2, a non-finite or non-positive rate, an output over the preview budget, or a failure.
    std::optional<PcmBuffer> render(const PcmBuffer& buffer, const VST3Effect& effect, bool includeTail);

    // GUI thread. Opens the effect's editor in `parent` (an X11 window id). Nothing on success,
    // else the error text.
    std::optional<QString> openEditor(const VST3Effect& effect, double sampleRate, int channels, void* parent);
    // GUI thread. Closes the open editor, if any; the renderer stays, with the edited state.
    void closeEditor();
    bool hasOpenEditor();

    // The engine's lock, for the in-process scan: module loading must not race a render.
    std::mutex& mutex() { return mutex_; }

signals:
    // An editor was closed by the engine itself (a render needed another instance, or failed):
    // the window that held it has nothing left to show. Emitted on the GUI thread.
    void editorDropped();

private:
    bool ensureInstanceLocked(const VST3Effect& effect, double sampleRate, int channels);
    // Drops renderer and editor. Off the GUI thread an open editor can only be closed by the GUI
    // thread, so both are handed over to it.
    void dropInstanceLocked();
    void announceDroppedEditor();

    std::mutex mutex_;
    QString cachedKey_;
    vst3_renderer* handle_ = nullptr;
    vst3_editor* editorHandle_ = nullptr;
};

} // namespace vessa
