// The pitch shift: its settings value, the stateless renderer (Rubber Band at ratio 1) and the
// manager that holds the armed settings and stores them under "PitchEffectSettings".
#pragma once

#include "Extensions/Settings.h"
#include "Services/Preprocess/PcmBuffer.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vessa {


struct PitchEffectSettings {
    double semitones = -7.0;

    static constexpr double kDefaultSemitones = -7.0;
    static PitchEffectSettings defaults() { return {}; }
    // "+2.0st", "-7.0st", "0.0st".
    QString menuTitle() const;
    // 2^(s/12) with s clamped into [-24, 24].
    static double frequencyRatio(double semitones);
    static double clampSemitones(double semitones);

    QByteArray encoded() const;
    // Nothing for bytes that are not a JSON object with a finite "semitones".
    static std::optional<PitchEffectSettings> decode(const QByteArray& bytes);

    bool operator==(const PitchEffectSettings&) const = default;
};

class PitchRenderEngine {
public:
    // The region L frames long gives L + 64 frames, or a plain copy for a shift below 0.001 st.
    // Nothing for more than 2 channels with a real shift, an empty region or over the budget.
    // With PITCH_DEBUG set, one line per block goes to stderr.
    static std::optional<PcmBuffer> render(const PcmBuffer& buffer, const PitchEffectSettings& settings);
};

// GUI thread only. Off at start-up; arming reads the stored value.
class PitchEffectManager : public StoredChoice<PitchEffectSettings> {
public:
    static PitchEffectManager& shared();
    explicit PitchEffectManager(Settings* store = nullptr, QObject* parent = nullptr)
        : StoredChoice(store, SettingsKeys::pitchEffectSettings, parent) {}

    // The current semitones, else the stored ones, else -7; clamped; stored.
    void arm();
};

} // namespace vessa
