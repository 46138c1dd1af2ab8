// The editor window without an X11 display (offscreen): it opens nothing and says why.
#include "tests/Features/VST3/Vst3EditorUiSupport.h"

#include "Features/VST3/VST3EditorWindowController.h"
#include "Features/VST3/VST3RenderEngine.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace vessa;
using namespace vst3app;

// Checks two requests that end without a window: a missing X11 display is reported in one alert,
// while six channels are ignored in silence. Each test records alerts, then asks a controller with
// its own engine to open a fixture effect. Results are read straight after the call, and the
// presenter is set back to null last.
TEST(VST3EditorWindow, WithoutX11OpeningAlertsNoX11Display) {
    if (QGuiApplication::platformName() == "xcb") GTEST_SKIP() << "runs without an X11 display";
    const auto alerts = recordAlerts();
    VST3RenderEngine engine;
    VST3EditorWindowController controller(engine);
    controller.openEditor(fixtureEffect(hosttest::kGain, "Fixture"), 48000, 2);
    ASSERT_EQ(alerts->alerts.size(), 1);
    EXPECT_EQ(alerts->alerts[0].title, "Cannot Open Effect Editor");
    EXPECT_EQ(alerts->alerts[0].style, AlertStyle::warning);
    EXPECT_EQ(alerts->alerts[0].message, "Fixture\nHostTestFx.vst3\nno X11 display");
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(engine.hasOpenEditor());
    EXPECT_EQ(visibleTopLevels(), 0);
    setAlertPresenter(nullptr);
}

TEST(VST3EditorWindow, SixChannelsDoNothing) {
    const auto alerts = recordAlerts();
    VST3RenderEngine engine;
    VST3EditorWindowController controller(engine);
    // No alert may appear even where there is no display, so the channel count has to be turned
    // down before a missing display is reported.
    controller.openEditor(fixtureEffect(hosttest::kGain), 48000, 6);
    EXPECT_TRUE(alerts->alerts.isEmpty());
    EXPECT_EQ(controller.window(), nullptr);
    controller.closeEditor();  // harmless when nothing is open
    setAlertPresenter(nullptr);
}
