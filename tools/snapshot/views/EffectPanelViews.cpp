// The pitch and speed panels, armed with the values a person checks them against.
#include "../SnapshotRegistry.h"

#include "Extensions/Settings.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Pitch/PitchEffectPanel.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/Speed/SpeedEffectPanel.h"

#include <QDir>

using namespace vessa;

namespace {
// A store of its own, so that a snapshot never writes the user's settings.
Settings& snapshotStore() {
    static Settings store(QDir::temp().filePath(QStringLiteral("vessa-snapshot-effects.json")));
    return store;
}
} // namespace

VESSA_SNAPSHOT_VIEW(pitch_panel, "pitch-panel") {
    static PitchEffectManager manager(&snapshotStore());
    manager.setSettings(PitchEffectSettings{-7});
    return new PitchEffectPanel(manager);
}

VESSA_SNAPSHOT_VIEW(speed_panel, "speed-panel") {
    static SpeedEffectManager manager(&snapshotStore());
    manager.setSettings(SpeedEffectSettings::defaults());
    return new SpeedEffectPanel(manager, 10.0);
}
