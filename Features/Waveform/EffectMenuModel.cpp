/*
 * Turns a snapshot of the effect state into a finished menu, and a chosen entry into the steps to
 * carry out. build() first settles the button's face, then appends the sections from top to
 * bottom, so the order of its blocks is the order of the menu. An entry carries its action, plus
 * the effect for a plug-in, and steps() maps that action to an ordered list. Neither changes any
 * state, so a changed input needs a new build().
 */
#include "Features/Waveform/EffectMenuModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace vessa {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("WaveformEffectMenu", text); }

const QString kCheckmark = QStringLiteral("checkmark");
const QString kSpeedSymbol = QStringLiteral("gauge.with.needle");
const QString kPitchSymbol = QStringLiteral("tuningfork");
const QString kReverseSymbol = QStringLiteral("arrow.counterclockwise");
const QString kSliders = QStringLiteral("slider.horizontal.3");

EffectMenuEntry actionEntry(QString text, QString symbol, EffectMenuAction action, bool enabled = true) {
    EffectMenuEntry entry;
    entry.text = std::move(text);
    entry.symbol = std::move(symbol);
    entry.action = action;
    entry.enabled = enabled;
    return entry;
}

// Unlike actionEntry(), this leaves the action empty, so a note has nothing to pass to steps().
EffectMenuEntry note(QString text) {
    EffectMenuEntry entry;
    entry.text = std::move(text);
    entry.isNote = true;
    entry.enabled = false;
    return entry;
}

} // namespace

QString EffectMenuModel::menuLabel(const VST3Effect& effect, const QList<VST3Effect>& effects,
                                   const QString& homeFolder) {
    qsizetype sameName = 0;
    for (const VST3Effect& other : effects)
        if (other.name == effect.name)
            ++sameName;
    // The effect counts itself when it is in the list, so it takes two matches to make a name
    // ambiguous.
    if (sameName < 2)
        return effect.name;
    const qsizetype slash = effect.bundlePath.lastIndexOf(u'/');
    const QString file = slash < 0 ? effect.bundlePath : effect.bundlePath.mid(slash + 1);
    const QString folder = slash < 0 ? QString() : effect.bundlePath.left(slash);
    // A plain prefix test on the paths as stored; an empty home never claims every folder.
    const bool underHome = !homeFolder.isEmpty() && folder.startsWith(homeFolder + u'/');
    // With home "/home/u", the bundle "/home/u/.vst3/Echo.vst3" reads "Echo — Echo.vst3 (~)",
    // while one in "/usr/lib/vst3" shows that folder in full.
    return effect.name + QStringLiteral(" — ") + file + QStringLiteral(" (") +
           (underHome ? QStringLiteral("~") : folder) + u')';
}

EffectMenuModel EffectMenuModel::build(const EffectMenuInput& in) {
    EffectMenuModel model;
    const QString suffix = in.hasSelection ? tr(" — applied to region preview & export")
                                           : tr(" — applied to the whole audio (draw a region to limit it)");
    // An active built-in effect takes the button's face before a selected plug-in, should both be
    // set.
    if (in.active) {
        if (const auto* speed = std::get_if<SpeedEffectSettings>(&*in.active)) {
            model.title = tr("Speed Change") + u' ' + speed->menuTitle();
            model.symbol = kSpeedSymbol;
            model.toolTip = tr("Speed") + u' ' + speed->menuTitle() + suffix;
        } else if (const auto* pitch = std::get_if<PitchEffectSettings>(&*in.active)) {
            model.title = tr("Pitch Shift") + u' ' + pitch->menuTitle();
            model.symbol = kPitchSymbol;
            model.toolTip = tr("Pitch") + u' ' + pitch->menuTitle() + suffix;
        } else {
            model.title = tr("Reverse");
            model.symbol = kReverseSymbol;
            model.toolTip = tr("Reverse") + suffix;
        }
    } else {
        model.symbol = QStringLiteral("powerplug");
        if (in.selectedEffect) {
            model.title = in.selectedEffect->name;
            model.toolTip = tr("VST3: ") + in.selectedEffect->name + suffix;
        } else {
            model.title = tr("No Effect");
            model.toolTip = tr("VST3 Effects (none selected)");
        }
    }
    // Armed and enabled are independent: an effect can stay armed while no file is ready to
    // process.
    model.isArmed = in.active.has_value() || in.selectedEffect.has_value();
    const bool usable = in.canPreviewFile && in.hasBuffer;
    model.enabled = usable;

    // The exact opposite of isArmed, so "No Effect" is ticked just when the button does not look
    // armed.
    const bool nothingArmed = !in.active && !in.selectedEffect;
    model.sections.push_back(
        {QString(), {actionEntry(tr("No Effect"), nothingArmed ? kCheckmark : QString(), EffectMenuAction::noEffect)}});
    // The ticks come from each manager's own flag, not from `active`, which decides the title.
    model.sections.push_back(
        {tr("Built-in"),
         {actionEntry(tr("Speed Change…"), in.speedArmed ? kCheckmark : kSpeedSymbol, EffectMenuAction::speed),
          actionEntry(tr("Pitch Shift…"), in.pitchArmed ? kCheckmark : kPitchSymbol, EffectMenuAction::pitch),
          actionEntry(tr("Reverse"), in.reverseEnabled ? kCheckmark : kReverseSymbol, EffectMenuAction::reverse)}});

    // A running scan replaces the plug-in list with a note, even when effects from earlier are at
    // hand.
    if (in.isScanning) {
        model.sections.push_back({QString(), {note(tr("Scanning…"))}});
    } else if (!in.effects.isEmpty()) {
        EffectMenuSection plugins{tr("VST3 Effects"), {}};
        for (const VST3Effect& effect : in.effects) {
            // Compared by id, because two plug-ins may share a name.
            const bool chosen = in.selectedEffect && in.selectedEffect->id == effect.id;
            EffectMenuEntry entry = actionEntry(menuLabel(effect, in.effects, in.homeFolder),
                                                chosen ? kCheckmark : QString(), EffectMenuAction::plugin);
            // The action alone does not say which plug-in was picked, so the entry takes its own
            // copy along.
            entry.effect = effect;
            plugins.entries.push_back(std::move(entry));
        }
        model.sections.push_back(std::move(plugins));
    } else {
        model.sections.push_back({QString(), {note(in.hasScannedBefore
                                                       ? tr("No VST3 Effects Found")
                                                       : tr("VST3 plug-ins not scanned yet. Use the scan button below."))}});
    }
    // Plug-ins that crashed or hung the scanner are not offered; say so, and offer to try again.
    if (!in.isScanning && !in.failedBundles.isEmpty()) {
        const qsizetype count = in.failedBundles.size();
        EffectMenuEntry failed = note(count == 1 ? tr("1 plug-in failed to load")
                                                 : tr("%1 plug-ins failed to load").arg(count));
        QStringList lines;
        for (const VST3FailedBundle& bundle : in.failedBundles)
            lines << QFileInfo(bundle.bundlePath).fileName() + QStringLiteral(": ") + bundle.reason;
        // One line per bundle, in the form "Echo.vst3: reason"; the note itself stays disabled,
        // and the Rescan entry after it carries the action.
        failed.toolTip = lines.join(u'\n');
        model.sections.push_back(
            {QString(), {std::move(failed), actionEntry(tr("Rescan"), QStringLiteral("arrow.clockwise"), EffectMenuAction::rescanFailed)}});
    }

    if (model.isArmed && !in.hasSelection)
        model.sections.push_back({QString(), {note(tr("No region selected — the whole audio will be processed"))}});

    // "Edit Parameters…" follows `usable`, since its step needs a decoded file; the two settings
    // entries stay enabled, as their steps do not depend on one.
    EffectMenuSection tools{QString(), {}};
    if (in.selectedEffect)
        tools.entries.push_back(actionEntry(tr("Edit Parameters…"), kSliders, EffectMenuAction::editParameters, usable));
    if (in.speedArmed)
        tools.entries.push_back(actionEntry(tr("Speed Settings…"), kSliders, EffectMenuAction::speedSettings));
    if (in.pitchArmed)
        tools.entries.push_back(actionEntry(tr("Pitch Settings…"), kSliders, EffectMenuAction::pitchSettings));
    // A second scan cannot be started from this entry while one is running.
    tools.entries.push_back(actionEntry(tr("Scan VST3 Plug-ins"), QStringLiteral("arrow.clockwise"),
                                        EffectMenuAction::scan, !in.isScanning));
    model.sections.push_back(std::move(tools));
    return model;
}

// Order matters to whoever carries the steps out: what is being replaced is cleared and closed
// before the new effect is armed and its panel opened.
std::vector<EffectMenuStep> EffectMenuModel::steps(EffectMenuAction action, bool hasBuffer, bool hasSelectedEffect) {
    using S = EffectMenuStep;
    switch (action) {
    case EffectMenuAction::noEffect:
        return {S::clearSelectedEffect, S::closeEditor, S::clearSpeed, S::clearPitch, S::disableReverse,
                S::closeSpeedPanel, S::closePitchPanel};
    case EffectMenuAction::speed:
        return {S::clearSelectedEffect, S::closeEditor, S::clearPitch, S::closePitchPanel, S::disableReverse,
                S::armSpeed, S::openSpeedPanel};
    case EffectMenuAction::pitch:
        return {S::clearSelectedEffect, S::closeEditor, S::clearSpeed, S::closeSpeedPanel, S::disableReverse,
                S::armPitch, S::openPitchPanel};
    case EffectMenuAction::reverse:
        // Reverse is toggled rather than armed, so choosing it again turns it off; the other
        // effects are cleared either way.
        return {S::clearSelectedEffect, S::closeEditor, S::clearSpeed, S::closeSpeedPanel, S::clearPitch,
                S::closePitchPanel, S::toggleReverse};
    case EffectMenuAction::plugin: {
        // The built-in effects go before the plug-in is selected, and the selection comes before
        // the editor so that it opens on the new effect. Without a decoded file the plug-in is
        // still selected, just without its editor.
        std::vector<S> steps{S::clearSpeed, S::clearPitch, S::disableReverse, S::closeSpeedPanel, S::closePitchPanel,
                             S::selectEffect};
        if (hasBuffer)
            steps.push_back(S::openEditor);
        return steps;
    }
    case EffectMenuAction::editParameters:
        if (hasBuffer && hasSelectedEffect)
            return {S::openEditor};
        return {};
    case EffectMenuAction::speedSettings:
        return {S::openSpeedPanel};
    case EffectMenuAction::pitchSettings:
        return {S::openPitchPanel};
    case EffectMenuAction::scan:
        return {S::startScan};
    case EffectMenuAction::rescanFailed:
        return {S::startRescanFailed};
    }
    // Each enumerator returns above; this covers a value outside the enumeration.
    return {};
}

} // namespace vessa
