// The row of controls under the waveform: go to start, play/pause (with the in-app shortcut),
// loop, the time readout, the preview volume with its mute switch, the effect menu, the insert
// button and the waveform/spectrogram switch. It keeps no state of its own beyond the stored
// volume, mute and shortcut; refresh() re-reads the pane and the player.
#pragma once

#include "Features/Waveform/AudioDisplayMode.h"
#include "Features/Waveform/WaveformEffectMenu.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QShortcut;
class QSlider;
class QToolButton;

namespace vessa {

class AudioPlayerManager;
class EditorInsertButton;
class InsertionHooks;
class Settings;

class WaveformTransportBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kVolumeSteps = 1000;

    struct PaneState {
        bool canPreviewFile = false;
        bool hasFile = false;
        double duration = 0; // the displayed duration
        AudioDisplayMode displayMode = AudioDisplayMode::waveform;
        WaveformEffectMenu::PaneState effects;
    };

    WaveformTransportBar(std::function<PaneState()> paneState, AudioPlayerManager* player, Settings* settings,
                         InsertionHooks* insertionHooks, std::function<void()> openSettings,
                         const PaneEffectServices& effects, QWidget* parent = nullptr);

    void refresh();

    QToolButton* goToStartButton() const { return goToStart_; }
    QToolButton* playButton() const { return play_; }
    QToolButton* loopButton() const { return loop_; }
    QLabel* readout() const { return readout_; }
    QToolButton* speakerButton() const { return speaker_; }
    QSlider* volumeSlider() const { return volume_; }
    WaveformEffectMenu* effectMenu() const { return effectMenu_; }
    EditorInsertButton* insertButton() const { return insert_; }
    QToolButton* waveformModeButton() const { return waveformMode_; }
    QToolButton* spectrogramModeButton() const { return spectrogramMode_; }
    QShortcut* playPauseShortcut() const { return shortcut_; }
    // The speaker's symbol name now.
    QString speakerSymbol() const { return speakerSymbol_; }

signals:
    void displayModeRequested(AudioDisplayMode mode);

private:
    void applyShortcut();
    // The time, or that there is no audio device to hear it on.
    void showReadout(const PaneState& pane);
    void togglePlayPause();
    void clickSpeaker();
    void slideVolume(int value);

    std::function<PaneState()> paneState_;
    AudioPlayerManager* player_;
    Settings* settings_;
    QString speakerSymbol_;

    QToolButton* goToStart_;
    QToolButton* play_;
    QToolButton* loop_;
    QLabel* readout_;
    QWidget* volumeGroup_;
    QToolButton* speaker_;
    QSlider* volume_;
    WaveformEffectMenu* effectMenu_;
    EditorInsertButton* insert_;
    QWidget* modeSwitch_;
    QToolButton* waveformMode_;
    QToolButton* spectrogramMode_;
    QButtonGroup* modeGroup_;
    QShortcut* shortcut_;
};

} // namespace vessa
