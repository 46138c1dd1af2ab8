// The effect button on managers of its own: its look follows the effect state, and its entries
// run their steps on the managers, the panels and the editor.
#include "Extensions/Settings.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Reverse/ReverseEffect.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/VST3/VST3ScanCache.h"
#include "Features/VST3/VST3Signature.h"
#include "Features/Waveform/AudioOutput.h"
#include "Features/Waveform/AudioPlayerManager.h"
#include "Features/Waveform/WaveformEffectMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vessa;

namespace {

// The effect button over managers of its own, with the panels and the editor recorded.
struct MenuFixture {
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.json")};
    SpeedEffectManager speed{&settings};
    PitchEffectManager pitch{&settings};
    ReverseEffectManager reverse;
    VST3Manager plugins{VST3ManagerOptions{.scannerPath = {},
                                           .folders = {dir.filePath("none")},
                                           .cachePath = dir.filePath("cache.json"),
                                           .settings = &settings}};
    AudioPlayerManager player{[] { return std::make_unique<NullAudioOutput>(); }};
    WaveformEffectMenu::PaneState pane{true, true, 48000, 2, 12.5};
    QStringList calls;
    WaveformEffectMenu menu{[this] { return pane; }, services(), &player};

    PaneEffectServices services() {
        PaneEffectServices s;
        s.speed = &speed;
        s.pitch = &pitch;
        s.reverse = &reverse;
        s.plugins = &plugins;
        s.openSpeedPanel = [this](double d) { calls << QStringLiteral("openSpeed %1").arg(d); };
        s.closeSpeedPanel = [this] { calls << QStringLiteral("closeSpeed"); };
        s.openPitchPanel = [this] { calls << QStringLiteral("openPitch"); };
        s.closePitchPanel = [this] { calls << QStringLiteral("closePitch"); };
        s.openEditor = [this](const VST3Effect& e, double rate, int ch) {
            calls << QStringLiteral("openEditor %1 %2 %3").arg(e.name).arg(rate).arg(ch);
        };
        s.closeEditor = [this] { calls << QStringLiteral("closeEditor"); };
        s.homeFolder = QStringLiteral("/home/ana");
        return s;
    }

    // Opens the menu's contents as the user would see them and triggers the entry named text.
    bool choose(const QString& text) {
        emit menu.effectMenu()->aboutToShow();
        for (QAction* action : menu.effectMenu()->actions())
            if (action->text() == text && action->isEnabled()) {
                action->trigger();
                return true;
            }
        return false;
    }
};

} // namespace

TEST(EffectMenu, ButtonFollowsTheArmedEffectAndThePane) {
    MenuFixture f;
    EXPECT_EQ(f.menu.text(), "No Effect");
    EXPECT_EQ(f.menu.toolTip(), "VST3 Effects (none selected)");
    EXPECT_EQ(f.menu.popupMode(), QToolButton::InstantPopup);
    EXPECT_TRUE(f.menu.isEnabled());

    f.pane.hasBuffer = false; // still decoding
    f.menu.refresh();
    EXPECT_FALSE(f.menu.isEnabled());

    // A manager changed elsewhere (the settings panel) reaches the button by its signal.
    f.pitch.setSettings(PitchEffectSettings{3});
    EXPECT_EQ(f.menu.text(), "Pitch Shift +3.0st");
    f.player.setActiveSelection(std::pair{1.0, 2.0});
    EXPECT_EQ(f.menu.toolTip(), "Pitch +3.0st — applied to region preview & export");
}

namespace {
// Whether every solid pixel of the button's icon is `colour` (within 6 a channel), and there are some.
bool iconIsIn(const QToolButton& button, const QColor& colour) {
    const QImage image = button.icon().pixmap(button.iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
    int solid = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qAlpha(c) != 255) continue;
            ++solid;
            if (std::abs(qRed(c) - colour.red()) > 6 || std::abs(qGreen(c) - colour.green()) > 6 ||
                std::abs(qBlue(c) - colour.blue()) > 6)
                return false;
        }
    return solid > 10;
}
} // namespace

TEST(EffectMenu, TextAndSymbolTakeTheSecondaryOrAccentColourOfTheCurrentTheme) {
    const QPalette saved = QApplication::palette();
    QWidget bar; // the button sits in the transport bar, as in the pane
    MenuFixture f;
    f.menu.setParent(&bar);
    QPalette light = saved, dark = saved;
    light.setColor(QPalette::PlaceholderText, QColor(0x69, 0x69, 0x69));
    light.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::PlaceholderText, QColor(0xb1, 0xb1, 0xb1));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    QApplication::setPalette(light);
    f.menu.refresh();
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(f.menu.palette().color(QPalette::ButtonText), QColor(0x69, 0x69, 0x69));
    EXPECT_TRUE(iconIsIn(f.menu, QColor(0x69, 0x69, 0x69)));
    QApplication::setPalette(dark); // a theme change, with nothing else changed
    QCoreApplication::processEvents();
    EXPECT_EQ(f.menu.palette().color(QPalette::ButtonText), QColor(0xb1, 0xb1, 0xb1));
    EXPECT_TRUE(iconIsIn(f.menu, QColor(0xb1, 0xb1, 0xb1)));
    f.pitch.setSettings(PitchEffectSettings{3}); // armed: the accent
    EXPECT_EQ(f.menu.palette().color(QPalette::ButtonText), QColor(0x2a, 0x82, 0xda));
    EXPECT_TRUE(iconIsIn(f.menu, QColor(0x2a, 0x82, 0xda)));
    QApplication::setPalette(saved);
}

TEST(EffectMenu, ChoosingEntriesArmsOneEffectAtATime) {
    MenuFixture f;
    ASSERT_TRUE(f.choose(QStringLiteral("Speed Change…")));
    ASSERT_TRUE(f.speed.settings());
    EXPECT_EQ(*f.speed.settings(), SpeedEffectSettings::defaults());
    EXPECT_EQ(f.calls, (QStringList{"closeEditor", "closePitch", "openSpeed 12.5"}));
    EXPECT_EQ(f.menu.text(), "Speed Change 1.00x → 0.50x");

    f.calls.clear();
    ASSERT_TRUE(f.choose(QStringLiteral("Reverse")));
    EXPECT_FALSE(f.speed.settings());
    EXPECT_TRUE(f.reverse.isEnabled());
    EXPECT_EQ(f.calls, (QStringList{"closeEditor", "closeSpeed", "closePitch"}));
    EXPECT_EQ(f.menu.text(), "Reverse");

    // Only "Reverse" toggles.
    ASSERT_TRUE(f.choose(QStringLiteral("Reverse")));
    EXPECT_FALSE(f.reverse.isEnabled());
    EXPECT_EQ(f.menu.text(), "No Effect");
}

TEST(EffectMenu, PitchArmsFromTheStoredValueClamped) {
    MenuFixture f;
    f.pitch.setSettings(PitchEffectSettings{30}); // stored as it was written
    f.pitch.setSettings(std::nullopt);            // off again; the stored value stays
    ASSERT_TRUE(f.choose(QStringLiteral("Pitch Shift…")));
    ASSERT_TRUE(f.pitch.settings());
    EXPECT_DOUBLE_EQ(f.pitch.settings()->semitones, 24);
    EXPECT_EQ(f.calls.last(), "openPitch");

    // Choosing it again keeps it armed and brings the panel back.
    f.calls.clear();
    ASSERT_TRUE(f.choose(QStringLiteral("Pitch Shift…")));
    EXPECT_TRUE(f.pitch.settings());
    EXPECT_EQ(f.calls.last(), "openPitch");
    ASSERT_TRUE(f.choose(QStringLiteral("No Effect")));
    EXPECT_FALSE(f.pitch.settings());
    EXPECT_FALSE(f.choose(QStringLiteral("Pitch Settings…")));
}

TEST(EffectMenu, APluginEntryClearsTheBuiltInsAndOpensItsEditor) {
    MenuFixture f;
    VST3Effect a, b;
    a.id = "a";
    a.name = b.name = "Reverb";
    a.bundlePath = "/home/ana/.vst3/Reverb.vst3";
    b.id = "b";
    b.bundlePath = "/usr/lib/vst3/Reverb.vst3";
    LumbraResult cached;
    cached.effects = {a, b};
    VST3ScanCache(f.dir.filePath("cache.json")).write(cached);
    f.plugins.loadCachedEffects();
    ASSERT_EQ(f.plugins.effects().size(), 2);
    ASSERT_TRUE(f.choose(QStringLiteral("Speed Change…")));
    f.calls.clear();

    // Same-named plug-ins are told apart by their bundles.
    ASSERT_FALSE(f.choose(QStringLiteral("Reverb")));
    ASSERT_TRUE(f.choose(QStringLiteral("Reverb — Reverb.vst3 (/usr/lib/vst3)")));
    EXPECT_FALSE(f.speed.settings());
    EXPECT_EQ(f.plugins.selectedEffect(), b);
    EXPECT_EQ(f.calls, (QStringList{"closeSpeed", "closePitch", "openEditor Reverb 48000 2"}));
    EXPECT_EQ(f.menu.text(), "Reverb");
    EXPECT_EQ(f.menu.toolTip(), "VST3: Reverb — applied to the whole audio (draw a region to limit it)");

    // Without a decoded file the editor stays closed, and "Edit Parameters…" is disabled.
    f.pane.hasBuffer = false;
    f.calls.clear();
    ASSERT_TRUE(f.choose(QStringLiteral("Reverb — Reverb.vst3 (~)")) || !f.menu.isEnabled());
    EXPECT_FALSE(f.calls.join(',').contains("openEditor"));
}

TEST(EffectMenu, FailedPluginsAreCountedAndRescanRetriesThem) {
    MenuFixture f;
    const QString bad = f.dir.filePath("Bad.vst3");
    VST3ScanCache(f.dir.filePath("cache.json"))
        .write({{}, directorySignature({f.dir.filePath("none")}), true, {{bad, QStringLiteral("crashed the scanner (SIGSEGV)")}}});
    f.plugins.loadCachedEffects();
    ASSERT_EQ(f.plugins.failedBundles().size(), 1);
    emit f.menu.effectMenu()->aboutToShow();
    QAction* note = nullptr;
    for (QAction* action : f.menu.effectMenu()->actions())
        if (action->text() == "1 plug-in failed to load") note = action;
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isEnabled());
    EXPECT_EQ(note->toolTip(), "Bad.vst3: crashed the scanner (SIGSEGV)");
    EXPECT_TRUE(f.menu.effectMenu()->toolTipsVisible());

    ASSERT_TRUE(f.choose("Rescan"));
    EXPECT_TRUE(f.plugins.isScanning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.plugins.isScanning(); }, 10000));
    // No scanner beside the test: a bundle known to crash is not retried inside this process.
    EXPECT_EQ(f.plugins.failedBundles().size(), 1);
}
