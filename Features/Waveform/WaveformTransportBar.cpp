/*
 * Lays out the preview pane's transport controls and connects them to the player and the settings.
 * Clicks reach the player directly or by way of TransportRules. State comes back through
 * refresh(), which runs on the player's stateChanged and reads both the player and the paneState
 * callback, while playback time takes a shorter path that rewrites just the readout. Volume exists
 * twice, as a stored setting and as the player's current value, and muting leaves the stored one
 * alone. The callback, player and settings are used during construction, so they must be valid by
 * then.
 */
#include "Features/Waveform/WaveformTransportBar.h"

#include "DesignSystem/CheckedAccent.h"
#include "DesignSystem/ShortcutKeys.h"
#include "DesignSystem/Symbols.h"
#include "Extensions/Settings.h"
#include "Extensions/ShortcutValue.h"
#include "Features/Waveform/AudioPlayerManager.h"
#include "Features/Waveform/EditorInsertButton.h"
#include "Features/Waveform/PaneSettingsKeys.h"
#include "Features/Waveform/TransportRules.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace vessa {

namespace {

// The radius is half of the fixed size, which makes the square button a circle: size 24 gives a
// radius of 12 and a 12-pixel icon.
QToolButton* roundButton(const QString& symbol, int size, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(Symbols::icon(symbol));
    button->setFixedSize(size, size);
    button->setIconSize(QSize(size / 2, size / 2));
    button->setAutoRaise(true);
    // The secondary colour at 0.1 behind the symbol, clipped to a circle.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px;"
                                         " background: rgba(128, 128, 128, 26); }")
                              .arg(size / 2));
    return button;
}

} // namespace

WaveformTransportBar::WaveformTransportBar(std::function<PaneState()> paneState, AudioPlayerManager* player,
                                           Settings* settings, InsertionHooks* insertionHooks,
                                           std::function<void()> openSettings, const PaneEffectServices& effects,
                                           QWidget* parent)
    : QWidget(parent), paneState_(std::move(paneState)), player_(player), settings_(settings) {
    setObjectName(QStringLiteral("TRANSPORT_BAR"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base); // the control background
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(16);

    goToStart_ = roundButton(QStringLiteral("backward.end.fill"), 24, this);
    goToStart_->setToolTip(tr("Go to Start"));
    // The selection is looked up at the click, so the target follows the current range: with 3 to
    // 5 seconds selected it seeks to 3, without a selection to 0.
    connect(goToStart_, &QToolButton::clicked, this,
            [this] { player_->seek(TransportRules::goToStartTime(player_->activeSelection())); });
    play_ = roundButton(QStringLiteral("play.fill"), 32, this);
    connect(play_, &QToolButton::clicked, this, &WaveformTransportBar::togglePlayPause);
    loop_ = new QToolButton(this);
    loop_->setIcon(Symbols::icon(QStringLiteral("repeat")));
    loop_->setCheckable(true);
    CheckedAccent::apply(loop_);
    loop_->setToolTip(tr("Loop"));
    connect(loop_, &QToolButton::toggled, this, [this](bool on) {
        // Skips the call when the player already has this value, so a toggle that merely mirrors
        // the player is not sent back to it.
        if (player_->isLooping() != on) player_->setLooping(on);
    });
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("TIME_READOUT"));
    readout_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    readout_->setForegroundRole(QPalette::PlaceholderText);
    readout_->setContentsMargins(8, 0, 0, 0);

    volumeGroup_ = new QWidget(this);
    auto* volumeRow = new QHBoxLayout(volumeGroup_);
    volumeRow->setContentsMargins(0, 0, 8, 0);
    volumeRow->setSpacing(8);
    speaker_ = new QToolButton(volumeGroup_);
    speaker_->setAutoRaise(true);
    speaker_->setFixedWidth(20);
    connect(speaker_, &QToolButton::clicked, this, &WaveformTransportBar::clickSpeaker);
    volume_ = new QSlider(Qt::Horizontal, volumeGroup_);
    volume_->setRange(0, kVolumeSteps);
    volume_->setFixedWidth(100);
    connect(volume_, &QSlider::valueChanged, this, [this](int value) {
        // Only the user's moves write; refresh() sets the slider without signals.
        slideVolume(value);
    });
    volumeRow->addWidget(speaker_);
    volumeRow->addWidget(volume_);

    // The effect menu calls this lambda from its own constructor, so paneState_ has to be set
    // before this point; the initialiser list does that.
    effectMenu_ = new WaveformEffectMenu([this] { return paneState_().effects; }, effects, player_, this);
    insert_ = new EditorInsertButton(insertionHooks, settings_, std::move(openSettings), this);

    modeSwitch_ = new QWidget(this);
    modeSwitch_->setFixedWidth(80);
    auto* modeRow = new QHBoxLayout(modeSwitch_);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    modeGroup_ = new QButtonGroup(modeSwitch_);
    // Exclusive, so checking one mode button unchecks the other; refresh() relies on this and sets
    // just the current one.
    modeGroup_->setExclusive(true);
    waveformMode_ = new QToolButton(modeSwitch_);
    waveformMode_->setIcon(Symbols::icon(QStringLiteral("waveform")));
    spectrogramMode_ = new QToolButton(modeSwitch_);
    spectrogramMode_->setIcon(Symbols::icon(QStringLiteral("chart.bar.fill")));
    for (QToolButton* b : {waveformMode_, spectrogramMode_}) {
        b->setCheckable(true);
        CheckedAccent::apply(b);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        modeRow->addWidget(b);
    }
    // The enum value serves as the button's id, and the handler below casts it back to the mode.
    modeGroup_->addButton(waveformMode_, int(AudioDisplayMode::waveform));
    modeGroup_->addButton(spectrogramMode_, int(AudioDisplayMode::spectrogram));
    // idClicked comes from clicks and not from setChecked(), so refresh() can mark the current
    // mode without requesting it again. The bar only asks for the change; the mode shown is read
    // from the pane.
    connect(modeGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { emit displayModeRequested(AudioDisplayMode(id)); });

    row->addWidget(goToStart_);
    row->addWidget(play_);
    row->addWidget(loop_);
    row->addWidget(readout_);
    row->addStretch(1);
    row->addWidget(volumeGroup_);
    row->addWidget(effectMenu_);
    row->addStretch(1);
    row->addWidget(insert_);
    row->addWidget(modeSwitch_);

    // A window-wide shortcut; a focused text field takes its own Space first (ShortcutOverride).
    shortcut_ = new QShortcut(this);
    shortcut_->setContext(Qt::WindowShortcut);
    connect(shortcut_, &QShortcut::activated, this, [this] {
        // Disabling the play button does not disable this shortcut, so the same condition is
        // checked here.
        if (paneState_().canPreviewFile) togglePlayPause();
    });
    connect(settings_, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SettingsKeys::playPauseInAppShortcut.name) applyShortcut();
    });
    // The connection above reacts only to later changes, so the stored shortcut is applied once by
    // hand.
    applyShortcut();

    connect(player_, &AudioPlayerManager::stateChanged, this, &WaveformTransportBar::refresh);
    connect(player_, &AudioPlayerManager::currentTimeChanged, this, [this] {
        // Time changes update the label alone, which avoids renewing the icons and the effect
        // model on each tick.
        const PaneState pane = paneState_();
        if (pane.hasFile) showReadout(pane);
    });
    // Has to come last, as it touches widgets created throughout the constructor.
    refresh();
}

void WaveformTransportBar::applyShortcut() {
    const QString stored = settings_->get(SettingsKeys::playPauseInAppShortcut);
    const auto shortcut = TransportRules::playPauseShortcut(stored);
    const QKeySequence keys = shortcut ? ShortcutKeys::toKeySequence(*shortcut) : QKeySequence();
    shortcut_->setKey(keys);
    // No shortcut and one that gives an empty key sequence end alike: the key is cleared and the
    // shortcut disabled, leaving the play button as the way to start playback.
    shortcut_->setEnabled(!keys.isEmpty());
}

void WaveformTransportBar::togglePlayPause() {
    if (player_->isPlaying())
        player_->pause();
    else
        player_->play();
}

// Saves the flag but not the volume. With 0.8 stored, muting sends 0 to the player, and the next
// click reads 0.8 from the settings and sends that.
void WaveformTransportBar::clickSpeaker() {
    // The fields are filled in declaration order: stored volume, mute flag, player volume. The
    // last is only a starting value, which the rule overwrites.
    TransportRules::VolumeState state{settings_->get(SettingsKeys::audioPlayVolume),
                                      settings_->get(SettingsKeys::audioPlayMute), player_->volume()};
    state = TransportRules::toggleMute(state);
    (void)settings_->set(SettingsKeys::audioPlayMute, state.isMute);
    player_->setVolume(state.playerVolume);
}

void WaveformTransportBar::slideVolume(int value) {
    TransportRules::VolumeState state{settings_->get(SettingsKeys::audioPlayVolume),
                                      settings_->get(SettingsKeys::audioPlayMute), player_->volume()};
    // Slider positions are whole steps, so dividing by kVolumeSteps gives the 0 to 1 range the
    // rule expects; the cast avoids integer division. Both the volume and the flag are saved
    // afterwards, because a move above 0 also unmutes.
    state = TransportRules::slideVolume(state, double(value) / kVolumeSteps);
    (void)settings_->set(SettingsKeys::audioPlayVolume, state.storedVolume);
    (void)settings_->set(SettingsKeys::audioPlayMute, state.isMute);
    player_->setVolume(state.playerVolume);
}

void WaveformTransportBar::showReadout(const PaneState& pane) {
    // Without a device the player runs a silent clock: a moving time would suggest sound.
    if (!player_->outputAvailable()) {
        readout_->setText(tr("No audio device"));
        readout_->setToolTip(tr("No sound output was found; the preview plays silently."));
        return;
    }
    readout_->setText(TransportRules::readoutText(player_->currentTime(), pane.duration));
    // Clears the hint left by the branch above, which would otherwise remain once an output is
    // available again.
    readout_->setToolTip(QString());
}

void WaveformTransportBar::refresh() {
    const PaneState pane = paneState_();
    for (QWidget* w : {static_cast<QWidget*>(goToStart_), static_cast<QWidget*>(play_),
                       static_cast<QWidget*>(loop_), volumeGroup_, modeSwitch_})
        w->setEnabled(pane.canPreviewFile);
    play_->setIcon(Symbols::icon(player_->isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    play_->setToolTip(player_->isPlaying() ? tr("Pause") : tr("Play"));
    {
        // setChecked() would emit toggled and run the handler that writes to the player; the
        // blocker keeps this update one-way and ends with the scope.
        const QSignalBlocker block(loop_);
        loop_->setChecked(player_->isLooping());
    }
    readout_->setVisible(pane.hasFile);
    if (pane.hasFile) showReadout(pane);
    // Uses the player's volume, so a muted player shows the crossed-out speaker even when the
    // stored volume is high.
    speakerSymbol_ = TransportRules::speakerSymbol(player_->volume());
    speaker_->setIcon(Symbols::icon(speakerSymbol_));
    {
        // The slider shows the player's volume, not the stored one.
        const QSignalBlocker block(volume_);
        // Signals must stay blocked here. While muted the player's volume is 0, and valueChanged
        // would send that through slideVolume() and overwrite a stored 0.8 with 0. Rounding to the
        // nearest step keeps float error from moving the slider one step down.
        volume_->setValue(int(std::lround(double(player_->volume()) * kVolumeSteps)));
    }
    (pane.displayMode == AudioDisplayMode::waveform ? waveformMode_ : spectrogramMode_)->setChecked(true);
    // The pane's state has no signal of its own here, so both child controls are told to read it
    // again.
    effectMenu_->refresh();
    insert_->refresh();
}

} // namespace vessa
