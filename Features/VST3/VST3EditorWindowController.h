// The selected plug-in's editor in a small floating window of its own, sized to the plug-in's
// view. The view is attached through the render engine, so the editor works on the instance that
// renders the loaded file. One window at a time.
#pragma once

#include "Features/VST3/VST3Effect.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vessa {

class VST3RenderEngine;

class VST3EditorWindowController : public QObject {
    Q_OBJECT
public:
    // GUI thread; created on first use, on the shared render engine.
    static VST3EditorWindowController& shared();
    explicit VST3EditorWindowController(VST3RenderEngine& engine, QObject* parent = nullptr);
    ~VST3EditorWindowController() override;

    // A channel count other than 1 or 2 does nothing. Closes what is open, then opens a window
    // for the effect; a failure closes it again and shows "Cannot Open Effect Editor".
    void openEditor(const VST3Effect& effect, double sampleRate, int channels);
    // Closes the plug-in editor and the window; harmless when nothing is open.
    void closeEditor();

    QWidget* window() const { return window_; }
    QWidget* container() const { return container_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitWindowToPlugin();

    VST3RenderEngine& engine_;
    QPointer<QWidget> window_;
    QPointer<QWidget> container_;
};

} // namespace vessa
