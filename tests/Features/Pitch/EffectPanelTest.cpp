// The pitch and speed panels, offscreen.
#include "Extensions/Settings.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Pitch/PitchEffectPanel.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/Speed/SpeedEffectPanel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vessa;

namespace {

// Drives the pitch and speed panels against real effect managers whose settings live in a
// temporary folder. The tests build a panel over a manager, act on its controls, then compare the
// manager's settings with the panel's texts. Sliders change the settings only once the effect is
// armed. The members depend on their order: the folder gives the settings their path, the settings
// serve both managers, and destruction runs the other way round.
struct EffectPanel : testing::Test {
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.json")};
    PitchEffectManager pitch{&settings};
    SpeedEffectManager speed{&settings};
};

} // namespace

TEST_F(EffectPanel, PitchRatioAndSliderWrites) {
    PitchEffectPanel panel(pitch);
    EXPECT_EQ(panel.size(), QSize(400, 240));
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(panel.ratioText(), QString::fromUtf8("×0.667")) << "off: the default's ratio";
    EXPECT_EQ(panel.valueText(), "0.0st");
    panel.slider()->setValue(500); // off: nothing changes
    EXPECT_FALSE(pitch.settings());
    EXPECT_EQ(panel.slider()->value(), 0);
    pitch.arm();
    EXPECT_EQ(panel.valueText(), "-7.0st");
    EXPECT_EQ(panel.ratioText(), QString::fromUtf8("×0.667"));
    panel.slider()->setValue(1200);
    // The slider counts hundredths of a semitone, so 1200 is 12 semitones and the ratio is
    // 2^(12/12) = 2.000. The default of -7 gives 2^(-7/12), about 0.667.
    EXPECT_EQ(pitch.settings(), PitchEffectSettings{12});
    EXPECT_EQ(panel.ratioText(), QString::fromUtf8("×2.000"));
    EXPECT_EQ(panel.valueText(), "+12.0st");
    EXPECT_EQ(pitch.load(), PitchEffectSettings{12}) << "stored at once";
    panel.slider()->setValue(-1234);
    EXPECT_DOUBLE_EQ(pitch.settings()->semitones, -12.34);
    panel.resetDefaults();
    EXPECT_EQ(pitch.settings(), PitchEffectSettings{-7});
}

TEST_F(EffectPanel, CloseHidesAndKeepsTheEffectArmed) {
    PitchEffectPanel panel(pitch);
    pitch.arm();
    panel.show();
    panel.close();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(pitch.settings());
}

TEST_F(EffectPanel, SpeedOutputDurationAndUniformCopies) {
    SpeedEffectPanel panel(speed, 10.0);
    EXPECT_EQ(panel.size(), QSize(400, 300));
    EXPECT_EQ(panel.outputText(), QString::fromUtf8("10.0s → 13.9s")) << "off: the defaults";
    panel.startSlider()->setValue(200);
    EXPECT_FALSE(speed.settings());
    speed.arm();
    EXPECT_EQ(panel.outputText(), QString::fromUtf8("10.0s → 13.9s"));
    panel.uniformToggle()->setChecked(true);
    EXPECT_EQ(speed.settings(), (SpeedEffectSettings{1.0, 1.0, false, true}));
    EXPECT_FALSE(panel.endSlider()->isEnabled());
    panel.startSlider()->setValue(200);
    // With uniform on, the start value is copied to the end: slider 200 means 2.0 for both, and
    // 10.0 s at double speed lasts 5.0 s.
    EXPECT_EQ(speed.settings(), (SpeedEffectSettings{2.0, 2.0, false, true}));
    EXPECT_EQ(panel.endText(), "2.00x");
    EXPECT_EQ(panel.outputText(), QString::fromUtf8("10.0s → 5.0s"));
    panel.uniformToggle()->setChecked(false);
    panel.endSlider()->setValue(50);
    panel.preservePitchToggle()->setChecked(true);
    // Switching uniform off frees the end again, so 50 sets it to 0.5 while the start stays at
    // 2.0.
    EXPECT_EQ(speed.settings(), (SpeedEffectSettings{2.0, 0.5, true, false}));
    EXPECT_EQ(speed.load(), speed.settings());
    panel.resetDefaults();
    EXPECT_EQ(speed.settings(), SpeedEffectSettings::defaults());
    EXPECT_EQ(panel.startText(), "1.00x");
}

