// Effect settings storage, titles and the choice of the one active effect.
#include "EffectTestSupport.h"

#include "Extensions/Settings.h"
#include "Features/Effects/EffectChoice.h"
#include "Features/Reverse/ReverseEffect.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>

using namespace vessa;
using namespace vessa::test;

namespace {

// Members are built in the order declared: the folder first, since the settings path comes from
// it, then the settings, whose address both managers receive. Destruction runs the other way, so
// the folder goes last.
struct Stores {
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SpeedEffectManager speed{&settings};
    PitchEffectManager pitch{&settings};
};

} // namespace

TEST(EffectSettings, RoundTripAndAbsentKeepsTheStoredValue) {
    Stores s;
    s.pitch.setSettings(PitchEffectSettings{3.5});
    s.speed.setSettings(SpeedEffectSettings{0.75, 2.0, true, false});
    // Setting nullopt switches an effect off but must leave its stored value alone, so load still
    // returns it.
    s.pitch.setSettings(std::nullopt);
    s.speed.setSettings(std::nullopt);
    EXPECT_FALSE(s.pitch.settings());
    EXPECT_EQ(s.pitch.load(), PitchEffectSettings{3.5});
    EXPECT_EQ(s.speed.load(), (SpeedEffectSettings{0.75, 2.0, true, false}));
    // A fresh manager starts off, and arming brings the stored value back.
    PitchEffectManager later(&s.settings);
    EXPECT_FALSE(later.settings());
    later.arm();
    EXPECT_EQ(later.settings(), PitchEffectSettings{3.5});
}

TEST(EffectSettings, UndecodableStoredValuesArmWithTheDefaults) {
    // The last two hold a usable number in the wrong type: the value must be a byte array, so JSON
    // in a QString or a bare 3.0 is refused.
    const QList<QVariant> badPitch{QByteArray("not json"), QByteArray("{}"), QByteArray(R"({"semitones":"3"})"),
                                   QByteArray("[1]"), QVariant(QStringLiteral(R"({"semitones":3})")), QVariant(3.0)};
    for (const auto& bad : badPitch) {
        Stores s;
        // If the write failed, load would come back empty for lack of a value and the check below
        // would prove nothing.
        ASSERT_TRUE(s.settings.setValue(QStringLiteral("PitchEffectSettings"), bad));
        EXPECT_FALSE(s.pitch.load()) << bad.toString().toStdString();
        s.pitch.arm();
        EXPECT_EQ(s.pitch.settings(), PitchEffectSettings{-7});
    }
    // Each row breaks one thing: isUniform is absent, endSpeed is a string, preservePitch is a
    // number, and the last text ends after its brace.
    const QList<QByteArray> badSpeed{
        R"({"startSpeed":1,"endSpeed":0.5,"preservePitch":false})",
        R"({"startSpeed":1,"endSpeed":"0.5","preservePitch":false,"isUniform":false})",
        R"({"startSpeed":1,"endSpeed":0.5,"preservePitch":0,"isUniform":false})", "{"};
    for (const auto& bad : badSpeed) {
        Stores s;
        ASSERT_TRUE(s.settings.setValue(QStringLiteral("SpeedEffectSettings"), bad));
        EXPECT_FALSE(s.speed.load()) << bad.constData();
        s.speed.arm();
        EXPECT_EQ(s.speed.settings(), SpeedEffectSettings::defaults());
    }
    // 1e999 is beyond the range of a double, about 1.8e308, so it must be refused and not read as
    // infinity.
    EXPECT_FALSE(PitchEffectSettings::decode(R"({"semitones":1e999})"));
}

TEST(EffectSettings, ArmingClamps) {
    Stores s;
    // Writing the encoded value straight to the settings bypasses setSettings, so the limit seen
    // below is applied on the arming path.
    s.settings.setValue(QStringLiteral("PitchEffectSettings"), PitchEffectSettings{40}.encoded());
    s.pitch.arm();
    EXPECT_EQ(s.pitch.settings(), PitchEffectSettings{24});
    s.settings.setValue(QStringLiteral("SpeedEffectSettings"), SpeedEffectSettings{5, 0.1, true, true}.encoded());
    s.speed.arm();
    // The start speed 5 is cut to 3. With the last flag set the end speed follows the start, so
    // 0.1 becomes 3 as well.
    EXPECT_EQ(s.speed.settings(), (SpeedEffectSettings{3, 3, true, true}));
}

TEST(EffectSettings, TitlesKeepTheirPointUnderAGermanLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The text setlocale returns may be overwritten by the next call, so it is copied before the
    // locale changes.
    const std::string saved = previous ? previous : "C";
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "setup-deps generates de_DE.UTF-8";
    EXPECT_EQ(PitchEffectSettings{2}.menuTitle(), QStringLiteral("+2.0st"));
    EXPECT_EQ(PitchEffectSettings{-7}.menuTitle(), QStringLiteral("-7.0st"));
    EXPECT_EQ(PitchEffectSettings{0}.menuTitle(), QStringLiteral("0.0st"));
    EXPECT_EQ((SpeedEffectSettings{1, 0.5, false, false}.menuTitle()), QStringLiteral("1.00x \u2192 0.50x"));
    EXPECT_EQ((SpeedEffectSettings{1, 0.5, false, true}.menuTitle()), QStringLiteral("1.00x"));
    // 1.0004 prints as 1.00 with two decimals, so the title shows one speed instead of an arrow
    // between equal numbers.
    EXPECT_EQ((SpeedEffectSettings{1, 1.0004, false, false}.menuTitle()), QStringLiteral("1.00x"));
    // The locale belongs to the whole process, so later tests would otherwise run with the German
    // one.
    std::setlocale(LC_ALL, saved.c_str());
}

namespace {

// Offers all four kinds of effect at once. The plugin is a pair of functions installed in
// PluginEffectPort: one names the selected effect, the other counts its calls and reverses the
// region, so no real plugin is needed.
struct ActiveEffect : testing::Test {
    Stores s;
    ReverseEffectManager reverse;
    int pluginRenders = 0;
    void SetUp() override {
        PluginEffectPort::install([] { return std::optional<VST3Effect>(VST3Effect{"b|c", "c", "Fake Verb", "", "b", ""}); },
                                  [this](const PcmBuffer& region, const VST3Effect&, bool includeTail) {
                                      ++pluginRenders;
                                      EXPECT_TRUE(includeTail);
                                      return ReverseRenderEngine::render(region);
                                  });
    }
    // The installed render function holds this fixture's address, so it must be removed before the
    // fixture is destroyed.
    void TearDown() override { PluginEffectPort::install({}, {}); }
    EffectChoice choose() { return EffectChoice::current(s.speed, s.pitch, reverse); }
};

} // namespace

// Starts with every effect on and switches off the current winner at each step, which shows the
// order: speed, pitch, reverse, plugin, none.
TEST_F(ActiveEffect, PrecedenceTable) {
    s.speed.setSettings(SpeedEffectSettings{});
    s.pitch.setSettings(PitchEffectSettings{});
    reverse.setEnabled(true);
    EXPECT_TRUE(std::holds_alternative<SpeedEffectSettings>(choose().effect));
    s.speed.setSettings(std::nullopt);
    EXPECT_TRUE(std::holds_alternative<PitchEffectSettings>(choose().effect));
    s.pitch.setSettings(std::nullopt);
    EXPECT_TRUE(std::holds_alternative<ReverseEffect>(choose().effect));
    reverse.setEnabled(false);
    EXPECT_TRUE(std::holds_alternative<VST3Effect>(choose().effect));
    PluginEffectPort::install({}, {});
    EXPECT_TRUE(choose().isNone());
}


TEST_F(ActiveEffect, BuiltinWinsAndThePluginIsNeverCalled) {
    reverse.setEnabled(true);
    const auto region = rampBuffer(2, 100);
    const auto result = renderWithFallback(choose(), region, QStringLiteral("playback"));
    EXPECT_TRUE(result.rendered);
    // Reversed, the channel begins with the ramp's last sample, which is 100 for 100 frames.
    EXPECT_EQ(result.buffer.channel(0)[0], 100.0f);
    EXPECT_EQ(pluginRenders, 0);
    reverse.setEnabled(false);
    EXPECT_TRUE(renderWithFallback(choose(), region, QStringLiteral("playback")).rendered);
    EXPECT_EQ(pluginRenders, 1);
}

TEST_F(ActiveEffect, NoneIsTheRegionItself) {
    const auto region = rampBuffer(3, 64);
    const auto result = renderWithFallback(EffectChoice{}, region, QStringLiteral("export"));
    EXPECT_FALSE(result.rendered);
    // Compares addresses, not samples: with no effect the region's own storage comes back
    // uncopied.
    EXPECT_EQ(result.buffer.channel(2).data(), region.channel(2).data());
}

TEST_F(ActiveEffect, SixChannelsWithPitchFallBackDryWithOneWarningPerAttempt) {
    const auto region = rampBuffer(6, 480);
    // The second round shows that the warning is repeated for each attempt, not given just once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStdout();
        const auto result = renderWithFallback(EffectChoice{PitchEffectSettings{-7}}, region, QStringLiteral("export"));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(result.rendered);
        EXPECT_EQ(samples(result.buffer, 5), samples(region, 5));
        // One newline means one line of output, so any further message would fail here too.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find("\xE2\x9A\xA0"), std::string::npos) << out;
        EXPECT_NE(out.find("-7.0st"), std::string::npos) << out;
    }
}

TEST_F(ActiveEffect, FailedPluginRenderIsDryAndNamesTheEffect) {
    PluginEffectPort::install([] { return std::optional<VST3Effect>(VST3Effect{"b|c", "c", "Broken", "", "b", ""}); },
                              [](const PcmBuffer&, const VST3Effect&, bool) { return std::optional<PcmBuffer>(); });
    testing::internal::CaptureStdout();
    const auto result = renderWithFallback(EffectChoice{*PluginEffectPort::selectedEffect()}, rampBuffer(1, 10),
                                           QStringLiteral("drag-out"));
    const std::string out = testing::internal::GetCapturedStdout();
    PluginEffectPort::install({}, {});
    EXPECT_FALSE(result.rendered);
    EXPECT_NE(out.find("Broken"), std::string::npos);
    // The purpose passed to renderWithFallback must appear in the warning beside the effect's
    // name.
    EXPECT_NE(out.find("drag-out"), std::string::npos);
}
