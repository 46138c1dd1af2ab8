// The effect menu as plain values: the button's title, symbol, armed look, enabled state and
// tooltip, the menu's sections and entries, the plug-in labels that tell same-named plug-ins
// apart, and the ordered steps each entry runs. The widget only renders these and carries out the
// steps on the effect managers, so every rule here is testable without a menu on screen.
#pragma once

#include "Features/Effects/EffectChoice.h"
#include "Features/VST3/LumbraResult.h"
#include "Features/VST3/VST3Effect.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace vessa {

struct EffectMenuInput {
    std::optional<ActiveBuiltinEffect> active; // BuiltinEffectCenter::active()
    bool speedArmed = false;                   // each manager's own state, for the checkmarks
    bool pitchArmed = false;
    bool reverseEnabled = false;
    QList<VST3Effect> effects;
    std::optional<VST3Effect> selectedEffect;
    bool isScanning = false;
    bool hasScannedBefore = false;
    QList<VST3FailedBundle> failedBundles; // bundles that crashed or hung the last scan
    bool hasSelection = false;   // the player has a committed range
    bool canPreviewFile = false;
    bool hasBuffer = false;      // a decoded file is in the pane
    QString homeFolder;          // QDir::homePath() in the app
};

enum class EffectMenuAction { noEffect, speed, pitch, reverse, plugin, editParameters, speedSettings, pitchSettings, scan, rescanFailed };

struct EffectMenuEntry {
    QString text;
    QString symbol;          // empty: plain text
    bool enabled = true;
    bool isNote = false;     // a footnote text without an action
    QString toolTip;         // empty: none
    std::optional<EffectMenuAction> action;
    std::optional<VST3Effect> effect; // the plug-in of a plug-in entry
};

struct EffectMenuSection {
    QString heading; // empty: no heading
    std::vector<EffectMenuEntry> entries;
};

enum class EffectMenuStep {
    clearSelectedEffect, closeEditor, clearSpeed, clearPitch, disableReverse, closeSpeedPanel, closePitchPanel,
    armSpeed, openSpeedPanel, armPitch, openPitchPanel, toggleReverse, selectEffect, openEditor, startScan,
    startRescanFailed,
};

struct EffectMenuModel {
    QString title;
    QString symbol;
    bool isArmed = false;
    bool enabled = false;
    QString toolTip;
    std::vector<EffectMenuSection> sections; // top to bottom; "No Effect" is the first, headless

    static EffectMenuModel build(const EffectMenuInput& input);

    // e's name; with another effect of the same name, also its bundle's file name and "~" for a
    // bundle under the home folder, else the bundle's folder.
    static QString menuLabel(const VST3Effect& effect, const QList<VST3Effect>& effects, const QString& homeFolder);

    // The steps of one entry, in order. The plug-in editor opens only with a decoded file;
    // "Edit Parameters…" needs a selected effect as well.
    static std::vector<EffectMenuStep> steps(EffectMenuAction action, bool hasBuffer, bool hasSelectedEffect);
};

} // namespace vessa
