// The transport bar's effect button: names the armed effect, and its pull-down menu arms one
// effect at a time. The menu is rebuilt from EffectMenuModel each time it opens; the entries'
// steps run on the effect managers, the settings panels and the plug-in editor. GUI thread only.
#pragma once

#include "Features/Waveform/EffectMenuModel.h"

#include <QToolButton>

#include <functional>

class QMenu;

namespace vessa {

class AudioPlayerManager;
class PitchEffectManager;
class ReverseEffectManager;
class SpeedEffectManager;
class VST3Manager;

// The effect state and windows the pane and its menu act on. Null members and empty functions
// take the shared instances and the real panels (resolved()).
struct PaneEffectServices {
    SpeedEffectManager* speed = nullptr;
    PitchEffectManager* pitch = nullptr;
    ReverseEffectManager* reverse = nullptr;
    VST3Manager* plugins = nullptr;
    std::function<void(double inputDuration)> openSpeedPanel;
    std::function<void()> closeSpeedPanel;
    std::function<void()> openPitchPanel;
    std::function<void()> closePitchPanel;
    std::function<void(const VST3Effect&, double sampleRate, int channels)> openEditor;
    std::function<void()> closeEditor;
    QString homeFolder; // empty: QDir::homePath()

    PaneEffectServices resolved() const;
};

class WaveformEffectMenu : public QToolButton {
    Q_OBJECT
public:
    // What the pane knows about the file on screen.
    struct PaneState {
        bool canPreviewFile = false;
        bool hasBuffer = false;
        double sampleRate = 0;
        int channels = 0;
        double duration = 0; // the displayed duration, for the speed panel
    };

    WaveformEffectMenu(std::function<PaneState()> paneState, const PaneEffectServices& services,
                       AudioPlayerManager* player, QWidget* parent = nullptr);

    // Re-reads the effect state into the button; the pane calls it when its own state changes.
    void refresh();
    const EffectMenuModel& model() const { return model_; }
    QMenu* effectMenu() const { return menu_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    EffectMenuInput input() const;
    void rebuildMenu();
    void recolour();
    void run(EffectMenuAction action, const std::optional<VST3Effect>& effect);

    std::function<PaneState()> paneState_;
    PaneEffectServices services_;
    AudioPlayerManager* player_;
    QMenu* menu_ = nullptr;
    EffectMenuModel model_;
    bool recolouring_ = false;
};

} // namespace vessa
