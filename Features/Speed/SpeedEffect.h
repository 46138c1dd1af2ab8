// The speed ramp: its settings value, the output-duration formula, the stateless renderer
// (varispeed, or Rubber Band with pitch preserved) and the manager that stores the armed settings
// under "SpeedEffectSettings".
#pragma once

#include "Extensions/Settings.h"
#include "Services/Preprocess/PcmBuffer.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vessa {


struct SpeedEffectSettings {
    double startSpeed = 1.0;
    double endSpeed = 0.5;
    bool preservePitch = false;
    bool isUniform = false;

    static SpeedEffectSettings defaults() { return {}; }
    static double clampSpeed(double speed);
    // The end speed that applies: the start speed when uniform.
    double effectiveEnd() const { return isUniform ? startSpeed : endSpeed; }
    // "1.00x" or "1.00x → 0.50x"; not clamped.
    QString menuTitle() const;

    QByteArray encoded() const;
    // Nothing unless all four keys are present with finite numbers and booleans.
    static std::optional<SpeedEffectSettings> decode(const QByteArray& bytes);

    bool operator==(const SpeedEffectSettings&) const = default;
};

class SpeedRenderEngine {
public:
    // Seconds of output for `inputSeconds` of input ramping linearly (in input position) from
    // start to end; speeds below 0.05 count as 0.05.
    static double outputSeconds(double inputSeconds, double startSpeed, double endSpeed);
    // Varispeed: floor(R·D) + 1 frames, any channel count, at least 2 frames in. Pitch preserved:
    // floor(R·D) + 64 frames, 1 or 2 channels. With SPEED_DEBUG set, one line per block on stderr.
    static std::optional<PcmBuffer> render(const PcmBuffer& buffer, const SpeedEffectSettings& settings);
};

// GUI thread only. Off at start-up; arming reads the stored value.
class SpeedEffectManager : public StoredChoice<SpeedEffectSettings> {
public:
    static SpeedEffectManager& shared();
    explicit SpeedEffectManager(Settings* store = nullptr, QObject* parent = nullptr)
        : StoredChoice(store, SettingsKeys::speedEffectSettings, parent) {}

    // The current settings, else the stored ones, else the defaults, with the speeds clamped.
    void arm();
};

} // namespace vessa
