// The editor window on a real X display (Xvfb under scripts/test; skipped elsewhere): ZamDelay's
// own editor, the fixture views' sizes and failures, the close button, and edits that reach renders.
#include "tests/Features/VST3/Vst3EditorUiSupport.h"

#include "Features/VST3/VST3EditorWindowController.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/VST3/VST3RenderEngine.h"
#include "Features/VST3/Vst3QtHostLoop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

// After Qt and gtest: Xlib's macros would break their headers.
#include <X11/Xlib.h>

using namespace vessa;
using namespace vst3app;

namespace {

// As in main(): plug-ins use Xlib from threads of their own.
const bool gXThreads = XInitThreads() != 0;

bool onX11() { return QGuiApplication::platformName() == "xcb"; }

std::optional<VST3Effect> zamDelay() {
    if (!std::filesystem::exists("/usr/lib/vst3/ZamDelay.vst3")) return std::nullopt;
    VST3RenderEngine scanLock;
    for (const VST3Effect& e : VST3Manager::scanEffects({"/usr/lib/vst3"}, scanLock))
        if (e.name == "ZamDelay") return e;
    return std::nullopt;
}

PcmBuffer ones(double rate = 48000) { return PcmBuffer({std::vector<float>(256, 1.0f), std::vector<float>(256, 1.0f)}, rate); }

struct VST3EditorWindow : testing::Test {
    void SetUp() override {
        if (!onX11()) GTEST_SKIP() << "needs an X11 display";
        ASSERT_TRUE(gXThreads);
        alerts = recordAlerts();
    }
    void TearDown() override {
        controller.closeEditor();
        QTest::qWait(50);
        setAlertPresenter(nullptr);
    }
    QSize windowSize() const { return controller.window() ? controller.window()->size() : QSize(); }

    std::shared_ptr<RecordingPresenter> alerts;
    VST3RenderEngine engine;
    VST3EditorWindowController controller{engine};
};

} // namespace

TEST_F(VST3EditorWindow, ZamDelayOpensSizedToItsViewAndTitledWithItsVendor) {
    const auto effect = zamDelay();
    if (!effect) GTEST_SKIP() << "zam-plugins is not installed";
    controller.openEditor(*effect, 48000, 2);
    ASSERT_NE(controller.window(), nullptr) << (alerts->alerts.isEmpty() ? "" : alerts->alerts[0].message.toStdString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowSize() == QSize(418, 290); }, 5000)) << windowSize().width() << "x"
                                                                                          << windowSize().height();
    EXPECT_FALSE(effect->vendor.isEmpty());
    EXPECT_EQ(controller.window()->windowTitle(), "ZamDelay — " + effect->vendor);
    EXPECT_TRUE(controller.window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(engine.hasOpenEditor());

    controller.openEditor(*effect, 48000, 2);
    QTest::qWait(100);
    EXPECT_EQ(visibleTopLevels(), 1);
    EXPECT_TRUE(alerts->alerts.isEmpty());
}

TEST_F(VST3EditorWindow, AnEmptyVendorGivesTheNameAlone) {
    controller.openEditor(fixtureEffect(hosttest::kGain, "Fixture", ""), 48000, 2);
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(controller.window()->windowTitle(), "Fixture");
    controller.openEditor(fixtureEffect(hosttest::kGain, "Fixture", "Maker"), 48000, 2);
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(controller.window()->windowTitle(), "Fixture — Maker");
}

TEST_F(VST3EditorWindow, TheWindowFitsTheViewButNotADegenerateSize) {
    controller.openEditor(fixtureEffect(hosttest::kResizer), 48000, 2);
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowSize() == QSize(600, 400); }, 3000))
        << windowSize().width() << "x" << windowSize().height();

    // A 1 x 1 request from the plug-in leaves the window as it is.
    const vst3_host_loop loop = Vst3QtHostLoop::shared().api();
    loop.set_parent_size(loop.context, reinterpret_cast<void*>(controller.container()->winId()), 1, 1);
    QTest::qWait(100);
    EXPECT_EQ(windowSize(), QSize(600, 400));
    loop.set_parent_size(loop.context, reinterpret_cast<void*>(controller.container()->winId()), 500, 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowSize() == QSize(500, 300); }, 3000));

    // A view larger than the screen is held to what the screen offers.
    const QSize available = controller.window()->screen()->availableGeometry().size();
    loop.set_parent_size(loop.context, reinterpret_cast<void*>(controller.container()->winId()), 20000, 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowSize() == QSize(available.width(), 300); }, 3000))
        << windowSize().width() << "x" << windowSize().height();
}

TEST_F(VST3EditorWindow, AViewThatReportsOneByOneKeepsTheInitialSize) {
    controller.openEditor(fixtureEffect(hosttest::kTinyView), 48000, 2);
    ASSERT_NE(controller.window(), nullptr) << (alerts->alerts.isEmpty() ? "" : alerts->alerts[0].message.toStdString());
    // The view's 1 x 1 reached the container, so the fit had a degenerate size to refuse.
    EXPECT_EQ(controller.container()->size(), QSize(1, 1));
    // The fits that the container's resizes queued run before a call queued after them.
    bool drained = false;
    QMetaObject::invokeMethod(qApp, [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, 5000));
    EXPECT_EQ(windowSize(), QSize(760, 540));
    EXPECT_TRUE(alerts->alerts.isEmpty());
}

TEST_F(VST3EditorWindow, TheCloseButtonClosesThePluginEditor) {
    controller.openEditor(fixtureEffect(hosttest::kGain), 48000, 2);
    ASSERT_NE(controller.window(), nullptr);
    ASSERT_TRUE(engine.hasOpenEditor());
    controller.window()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.hasOpenEditor(); }, 3000));
    EXPECT_EQ(controller.window(), nullptr);
}

TEST_F(VST3EditorWindow, AFailingViewClosesTheWindowAndShowsTheAlert) {
    controller.openEditor(fixtureEffect(hosttest::kRefuseAttach, "Refuser"), 48000, 2);
    EXPECT_EQ(controller.window(), nullptr);
    QTest::qWait(50);
    EXPECT_EQ(visibleTopLevels(), 0);
    ASSERT_EQ(alerts->alerts.size(), 1);
    EXPECT_EQ(alerts->alerts[0].title, "Cannot Open Effect Editor");
    EXPECT_EQ(alerts->alerts[0].message, "Refuser\nHostTestFx.vst3\nattach editor view: plug-in rejected attachment");
}

TEST_F(VST3EditorWindow, AnEditInTheViewReachesTheNextRenderAlsoAfterClosing) {
    const auto effect = fixtureEffect(hosttest::kGain);
    const auto dry = engine.render(ones(), effect, true);
    ASSERT_TRUE(dry);
    EXPECT_FLOAT_EQ(dry->channel(0)[100], 1.0f);  // the default gain
    controller.openEditor(effect, 48000, 2);       // its view sets the parameter to 0.25 on attach
    ASSERT_NE(controller.window(), nullptr);
    const auto edited = engine.render(ones(), effect, true);
    ASSERT_TRUE(edited);
    EXPECT_FLOAT_EQ(edited->channel(0)[100], 0.5f);
    controller.closeEditor();
    const auto afterClose = engine.render(ones(), effect, true);
    ASSERT_TRUE(afterClose);
    EXPECT_FLOAT_EQ(afterClose->channel(0)[100], 0.5f);
}

TEST_F(VST3EditorWindow, ARenderAtAnotherRateClosesTheWindowOnTheGuiThreadAndRenders) {
    const auto effect = fixtureEffect(hosttest::kGain);
    controller.openEditor(effect, 48000, 2);
    ASSERT_NE(controller.window(), nullptr);
    // From a pool thread, as the preview renders: the editor can only close on this thread.
    auto rendered = std::async(std::launch::async, [&] { return engine.render(ones(44100), effect, true); });
    ASSERT_EQ(rendered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto result = rendered.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sampleRate(), 44100);
    EXPECT_FLOAT_EQ(result->channel(0)[100], 1.0f);  // a new key starts from the default state
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.window() == nullptr; }, 3000));
    EXPECT_FALSE(engine.hasOpenEditor());
}
