// The floating speed panel: start and end sliders (hundredths), the uniform and preserve-pitch
// toggles writing through the manager, and the output duration the renderer will produce.
#pragma once

#include "DesignSystem/EffectPanelParts.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace vessa {

class SpeedEffectManager;

class SpeedEffectPanel : public EffectPanelWindow {
    Q_OBJECT
public:
    SpeedEffectPanel(SpeedEffectManager& manager, double inputDuration, QWidget* parent = nullptr);

    static SpeedEffectPanel* openPanel(double inputDuration);
    static void closePanel();

    void setInputDuration(double seconds);
    QSlider* startSlider() const { return start_; }
    QSlider* endSlider() const { return end_; }
    QCheckBox* uniformToggle() const { return uniform_; }
    QCheckBox* preservePitchToggle() const { return preserve_; }
    QString outputText() const;
    QString startText() const;
    QString endText() const;
    void resetDefaults();

private:
    void refresh();

    SpeedEffectManager& manager_;
    double inputDuration_ = 0;
    QSlider* start_ = nullptr;
    QSlider* end_ = nullptr;
    QCheckBox* uniform_ = nullptr;
    QCheckBox* preserve_ = nullptr;
    QLabel* startValue_ = nullptr;
    QLabel* endLabel_ = nullptr;
    QLabel* endValue_ = nullptr;
    QLabel* output_ = nullptr;
};

} // namespace vessa
