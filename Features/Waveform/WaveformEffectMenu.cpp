/*
 * Keeps a tool button and its pull-down menu in step with the armed audio effect. Change signals
 * from the effect managers and the player lead to refresh(), which gathers their state through
 * input(), builds a new model and applies it to the button. The menu's entries are made from that
 * model just before it opens. Choosing one goes to run(), which carries out the model's list of
 * steps on the services and then refreshes again.
 */
#include "Features/Waveform/WaveformEffectMenu.h"

#include "DesignSystem/Symbols.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Pitch/PitchEffectPanel.h"
#include "Features/Reverse/ReverseEffect.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/Speed/SpeedEffectPanel.h"
#include "Features/VST3/VST3EditorWindowController.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/Waveform/AudioPlayerManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QMenu>

namespace vessa {

// Works on a copy and fills just the gaps, so a caller can replace a single manager or panel
// function and still get the shared ones for the rest.
PaneEffectServices PaneEffectServices::resolved() const {
    PaneEffectServices s = *this;
    if (!s.speed) s.speed = &SpeedEffectManager::shared();
    if (!s.pitch) s.pitch = &PitchEffectManager::shared();
    if (!s.reverse) s.reverse = &ReverseEffectManager::shared();
    if (!s.plugins) s.plugins = &VST3Manager::shared();
    if (!s.openSpeedPanel) s.openSpeedPanel = [](double d) { SpeedEffectPanel::openPanel(d); };
    if (!s.closeSpeedPanel) s.closeSpeedPanel = [] { SpeedEffectPanel::closePanel(); };
    if (!s.openPitchPanel) s.openPitchPanel = [] { PitchEffectPanel::openPanel(); };
    if (!s.closePitchPanel) s.closePitchPanel = [] { PitchEffectPanel::closePanel(); };
    if (!s.openEditor)
        s.openEditor = [](const VST3Effect& e, double rate, int channels) {
            VST3EditorWindowController::shared().openEditor(e, rate, channels);
        };
    if (!s.closeEditor) s.closeEditor = [] { VST3EditorWindowController::shared().closeEditor(); };
    if (s.homeFolder.isEmpty()) s.homeFolder = QDir::homePath();
    return s;
}

WaveformEffectMenu::WaveformEffectMenu(std::function<PaneState()> paneState, const PaneEffectServices& services,
                                       AudioPlayerManager* player, QWidget* parent)
    : QToolButton(parent), paneState_(std::move(paneState)), services_(services.resolved()),
      player_(player ? player : &AudioPlayerManager::shared()) {
    // Refers to the resolved member, not to the services argument, whose pointers may still be
    // null and could not be connected to.
    const PaneEffectServices& s = services_;
    setObjectName(QStringLiteral("EFFECT_MENU"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    menu_ = new QMenu(this);
    menu_->setToolTipsVisible(true);  // only entries with a tooltip of their own show one
    setMenu(menu_);
    // The entries are created on opening, so a state change while the menu is closed costs no more
    // than an update of the button.
    connect(menu_, &QMenu::aboutToShow, this, &WaveformEffectMenu::rebuildMenu);

    connect(s.speed, &SpeedEffectManager::settingsChanged, this, &WaveformEffectMenu::refresh);
    connect(s.pitch, &PitchEffectManager::settingsChanged, this, &WaveformEffectMenu::refresh);
    connect(s.reverse, &ReverseEffectManager::isEnabledChanged, this, &WaveformEffectMenu::refresh);
    connect(s.plugins, &VST3Manager::effectsChanged, this, &WaveformEffectMenu::refresh);
    connect(s.plugins, &VST3Manager::selectedEffectChanged, this, &WaveformEffectMenu::refresh);
    connect(s.plugins, &VST3Manager::isScanningChanged, this, &WaveformEffectMenu::refresh);
    connect(s.plugins, &VST3Manager::hasScannedBeforeChanged, this, &WaveformEffectMenu::refresh);
    connect(s.plugins, &VST3Manager::failedBundlesChanged, this, &WaveformEffectMenu::refresh);
    connect(player_, &AudioPlayerManager::stateChanged, this, &WaveformEffectMenu::refresh);
    // Sets the first title, icon and enabled state, as no signal has arrived yet. This already
    // calls paneState, so the callback has to work during construction.
    refresh();
}

EffectMenuInput WaveformEffectMenu::input() const {
    const PaneEffectServices& s = services_;
    // Without a callback the defaults apply: no file to preview and no buffer.
    const PaneState pane = paneState_ ? paneState_() : PaneState{};
    EffectMenuInput in;
    in.active = BuiltinEffectCenter::active(*s.speed, *s.pitch, *s.reverse);
    in.speedArmed = s.speed->settings().has_value();
    in.pitchArmed = s.pitch->settings().has_value();
    in.reverseEnabled = s.reverse->isEnabled();
    in.effects = s.plugins->effects();
    in.selectedEffect = s.plugins->selectedEffect();
    in.isScanning = s.plugins->isScanning();
    in.hasScannedBefore = s.plugins->hasScannedBefore();
    in.failedBundles = s.plugins->failedBundles();
    // The selection is read from the player, whereas the facts about the file come from the pane;
    // this is why stateChanged is among the connected signals.
    in.hasSelection = player_->activeSelection().has_value();
    in.canPreviewFile = pane.canPreviewFile;
    in.hasBuffer = pane.hasBuffer;
    in.homeFolder = s.homeFolder;
    return in;
}

void WaveformEffectMenu::refresh() {
    model_ = EffectMenuModel::build(input());
    setText(model_.title);
    setToolTip(model_.toolTip);
    setEnabled(model_.enabled);
    // Comes after the model is replaced, because the colour and the icon both depend on it.
    recolour();
}

void WaveformEffectMenu::recolour() {
    // The accent colour while armed, the secondary one otherwise; the symbol takes it too.
    const QPalette base = QApplication::palette(this);
    // The base colours come from the application's palette and not from this widget's own, so a
    // colour set by an earlier call does not feed into the next one.
    const QColor colour = model_.isArmed ? base.color(QPalette::Highlight) : base.color(QPalette::PlaceholderText);
    // Only the text's role is set: the others keep following the theme (a copy of palette()
    // would pin every role to the theme of the moment).
    QPalette p;
    p.setColor(QPalette::ButtonText, colour);
    // setPalette() delivers a PaletteChange to changeEvent() before it returns. The flag keeps
    // that event from calling recolour() again, which would otherwise recurse.
    recolouring_ = true;
    setPalette(p);
    recolouring_ = false;
    const QIcon symbol = Symbols::icon(model_.symbol);
    // Symbolic icons are drawn to a pixmap at the current icon size and pixel ratio and then
    // tinted. Other icons keep their own colours.
    setIcon(Symbols::isSymbolic(model_.symbol)
                ? QIcon(Symbols::tinted(symbol.pixmap(iconSize(), devicePixelRatioF()), colour))
                : symbol);
}

void WaveformEffectMenu::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // A theme change: the colours set above are the old theme's.
    if (event->type() == QEvent::PaletteChange && !recolouring_) recolour();
}

void WaveformEffectMenu::rebuildMenu() {
    // Brings the model up to date before its sections are read. The loop below walks model_ by
    // reference, so nothing inside it may call refresh().
    refresh();
    // Deletes the actions the menu owns, and their connections to run() go with them, so reopening
    // does not pile up handlers.
    menu_->clear();
    bool first = true;
    for (const EffectMenuSection& section : model_.sections) {
        // A heading brings its own separator. A section without one gets a plain separator, except
        // at the top, where there is nothing to divide.
        if (!section.heading.isEmpty())
            menu_->addSection(section.heading);
        else if (!first)
            menu_->addSeparator();
        first = false;
        for (const EffectMenuEntry& entry : section.entries) {
            QAction* action = menu_->addAction(entry.text);
            if (!entry.symbol.isEmpty()) action->setIcon(Symbols::icon(entry.symbol));
            // Notes are text to read, so they stay unselectable even if the model marks them
            // enabled.
            action->setEnabled(entry.enabled && !entry.isNote);
            if (!entry.toolTip.isEmpty()) action->setToolTip(entry.toolTip);
            if (entry.isNote) {
                QFont font = action->font();
                // Notes are set smaller than the entries: a 20-point font becomes 17.
                font.setPointSizeF(font.pointSizeF() * 0.85);
                action->setFont(font);
            }
            if (entry.action) {
                // Both values are copied into the lambda because entry lives inside model_, which
                // any later refresh() replaces while the action still exists.
                const EffectMenuAction kind = *entry.action;
                const std::optional<VST3Effect> effect = entry.effect;
                connect(action, &QAction::triggered, this, [this, kind, effect] { run(kind, effect); });
            }
        }
    }
}

void WaveformEffectMenu::run(EffectMenuAction action, const std::optional<VST3Effect>& effect) {
    const PaneEffectServices& s = services_;
    const PaneState pane = paneState_ ? paneState_() : PaneState{};
    // Read before the first step runs, since clearSelectedEffect may empty the manager's selection
    // while a later openEditor step still needs the old value.
    const std::optional<VST3Effect> selected = s.plugins->selectedEffect();
    // The list of steps is fixed from the state at the click. The order given by the model is
    // kept, and changes made by one step do not alter the steps that follow.
    for (const EffectMenuStep step : EffectMenuModel::steps(action, pane.hasBuffer, selected.has_value())) {
        switch (step) {
        case EffectMenuStep::clearSelectedEffect: s.plugins->setSelectedEffect(std::nullopt); break;
        case EffectMenuStep::closeEditor: s.closeEditor(); break;
        case EffectMenuStep::clearSpeed: s.speed->setSettings(std::nullopt); break;
        case EffectMenuStep::clearPitch: s.pitch->setSettings(std::nullopt); break;
        case EffectMenuStep::disableReverse: s.reverse->setEnabled(false); break;
        case EffectMenuStep::closeSpeedPanel: s.closeSpeedPanel(); break;
        case EffectMenuStep::closePitchPanel: s.closePitchPanel(); break;
        case EffectMenuStep::armSpeed: s.speed->arm(); break;
        case EffectMenuStep::openSpeedPanel: s.openSpeedPanel(pane.duration); break;
        case EffectMenuStep::armPitch: s.pitch->arm(); break;
        case EffectMenuStep::openPitchPanel: s.openPitchPanel(); break;
        case EffectMenuStep::toggleReverse: s.reverse->setEnabled(!s.reverse->isEnabled()); break;
        case EffectMenuStep::selectEffect: s.plugins->setSelectedEffect(effect); break;
        case EffectMenuStep::openEditor: {
            // A plug-in entry opens the effect it carries; other actions open the editor for the
            // effect that was selected when run() began. With neither, the step does nothing.
            const std::optional<VST3Effect> target = action == EffectMenuAction::plugin ? effect : selected;
            if (target) s.openEditor(*target, pane.sampleRate, pane.channels);
            break;
        }
        case EffectMenuStep::startScan: s.plugins->scan(); break;
        case EffectMenuStep::startRescanFailed: s.plugins->rescanFailed(); break;
        }
    }
    // Covers steps that change nothing the signals report. It replaces the model but leaves the
    // menu's actions alone, so the action whose signal is being handled is not deleted here.
    refresh();
}

} // namespace vessa
