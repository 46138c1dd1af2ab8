// The floating pitch panel: one semitone slider (hundredths) writing through the manager, the
// value and the frequency ratio. Closing it only hides it; the effect stays armed.
#pragma once

#include "DesignSystem/EffectPanelParts.h"

class QLabel;
class QSlider;

namespace vessa {

class PitchEffectManager;

class PitchEffectPanel : public EffectPanelWindow {
    Q_OBJECT
public:
    explicit PitchEffectPanel(PitchEffectManager& manager, QWidget* parent = nullptr);

    // The panel of the shared manager, created on first use; shown and raised.
    static PitchEffectPanel* openPanel();
    // Hides and drops the shared panel (the effect was turned off).
    static void closePanel();

    QSlider* slider() const { return slider_; }
    QString valueText() const;
    QString ratioText() const;
    void resetDefaults();

private:
    void refresh();

    PitchEffectManager& manager_;
    QSlider* slider_ = nullptr;
    QLabel* value_ = nullptr;
    QLabel* ratio_ = nullptr;
};

} // namespace vessa
