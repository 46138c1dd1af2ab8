// Views of the preview pane on private collaborators and a generated stereo file: the waveform
// with two matched passages, a committed range and the playhead inside it; the same as
// spectrograms and zoomed in three times; the multiple-selection and empty placeholders; and the effect menu opened with
// the speed change armed and two same-named plug-ins listed.
#include "../SnapshotRegistry.h"

#include "Extensions/Settings.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Reverse/ReverseEffect.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/VST3/VST3ScanCache.h"
#include "Features/Waveform/AudioOutput.h"
#include "Features/Waveform/AudioPlayerManager.h"
#include "Features/Waveform/InsertionHooks.h"
#include "Features/Waveform/PaneSettingsKeys.h"
#include "Features/Waveform/WaveformEffectMenu.h"
#include "Features/Waveform/WaveformView.h"
#include "Features/Waveform/WaveformZoomModel.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"

#include <QDir>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>
#include <random>

using namespace vessa;

namespace {

// Twelve seconds at 16 kHz: a swelling tone on the left, decaying noise hits on the right.
RawAudioBufferData generatedStereo() {
    constexpr double rate = 16000;
    const auto frames = std::size_t(12 * rate);
    std::vector<float> left(frames), right(frames);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1, 1);
    double phase = 0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = double(n) / rate;
        phase += 2 * std::numbers::pi * (200 + 600 * t) / rate;
        left[n] = float(0.7 * std::sin(phase) * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.5 * t)));
        right[n] = float(0.9 * std::exp(-std::fmod(t, 1.5) * 6) * noise(rng));
    }
    return {PcmBuffer({std::move(left), std::move(right)}, rate), rate, 12.0, 16, false};
}

// What the pane and the menu act on, owned by the returned view.
struct Collaborators : QObject {
    explicit Collaborators(QObject* parent) : QObject(parent) {}
    QString folder = QDir::tempPath() + QStringLiteral("/vessa-snapshot-pane");
    Settings settings{folder + QStringLiteral("/settings.json")};
    SpeedEffectManager speed{&settings};
    PitchEffectManager pitch{&settings};
    ReverseEffectManager reverse;
    VST3Manager plugins{VST3ManagerOptions{.scannerPath = {},
                                           .folders = {folder + QStringLiteral("/none")},
                                           .cachePath = folder + QStringLiteral("/cache.json"),
                                           .settings = &settings}};
    AudioPlayerManager player{[] { return std::make_unique<NullAudioOutput>(); }};
    DAWInsertionContext insertion;
    InsertionHooks hooks;

    PaneEffectServices effects() {
        PaneEffectServices s;
        s.speed = &speed;
        s.pitch = &pitch;
        s.reverse = &reverse;
        s.plugins = &plugins;
        s.openSpeedPanel = [](double) {};
        s.closeSpeedPanel = [] {};
        s.openPitchPanel = [] {};
        s.closePitchPanel = [] {};
        s.openEditor = [](const VST3Effect&, double, int) {};
        s.closeEditor = [] {};
        return s;
    }
};

// A pane with the generated file loaded (or the given selection), ready before it is returned.
QWidget* pane(int selectedCount, bool withFile, AudioDisplayMode mode, qreal zoom = 1) {
    auto* frame = new QWidget;
    frame->setFixedSize(1100, 420);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/vessa-snapshot-pane"));
    auto* c = new Collaborators(frame);
    (void)c->settings.set(SettingsKeys::waveformAutoplayOnSelection, false);
    WaveformViewServices s;
    s.player = &c->player;
    s.settings = &c->settings;
    s.insertion = &c->insertion;
    s.insertionHooks = &c->hooks;
    s.effects = c->effects();
    s.decode = [](const QString&) -> Result<RawAudioBufferData> { return generatedStereo(); };
    s.rootResolves = [](const QByteArray&) { return true; };
    s.refreshAfterExternalModification = [](int64_t, const QString&, double, double) {};
    s.loadCachedEffects = [] {};
    s.openSettings = [] {};
    auto* view = new WaveformView(nullptr, s, frame);
    layout->addWidget(view);

    SearchResultFile file;
    file.id = 7;
    file.fileName = QStringLiteral("Door Slam.wav");
    file.absoluteURL = QUrl::fromLocalFile(QStringLiteral("/snapshot/Door Slam.wav"));
    file.bookmarkData = "root";
    file.duration = 12;
    file.matches = {AudioMatch{1, {{1.2, 2.4}}, 80}, AudioMatch{2, {{7.5, 9.0}}, 95}};
    if (withFile) view->setFile(file);
    view->setSelectedFileCount(selectedCount);

    // Load before the picture is taken: shown once off screen, then handed back.
    frame->setAttribute(Qt::WA_DontShowOnScreen);
    QEventLoop loop;
    QObject::connect(view, &WaveformView::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    frame->show();
    if (view->isLoading()) loop.exec();
    // Left shown: a widget that was visible when it is put into the tool's frame shows with it,
    // one hidden by hand would stay hidden.

    view->setDisplayMode(mode);
    if (withFile && selectedCount == 1) {
        c->player.setActiveSelection(RangeMath::TimeRange{3.0, 6.5});
        // The playhead right through the range's length label, which must stay readable over it.
        c->player.seek(4.75);
    }
    if (zoom > 1) {
        // Anchored so the range and its labels are in view.
        view->zoomModel()->setZoomLevel(zoom, 0.3);
    }
    return frame;
}

QWidget* effectMenu() {
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    auto* c = new Collaborators(frame);
    QDir().mkpath(c->folder);
    LumbraResult cached;
    const auto plugin = [](const QString& id, const QString& name, const QString& bundlePath) {
        VST3Effect effect;
        effect.id = id;
        effect.name = name;
        effect.bundlePath = bundlePath;
        return effect;
    };
    cached.effects = {plugin("a", "Reverb", QDir::homePath() + "/.vst3/Reverb.vst3"),
                      plugin("b", "Reverb", "/usr/lib/vst3/Reverb.vst3"), plugin("c", "Delay", "/usr/lib/vst3/Delay.vst3")};
    cached.failed = {{"/usr/lib/vst3/Crashy.vst3", "crashed the scanner (SIGSEGV)"},
                     {"/usr/lib/vst3/Stuck.vst3", "hung the scanner (no answer for 20 s)"}};
    VST3ScanCache(c->folder + QStringLiteral("/cache.json")).write(cached);
    c->plugins.loadCachedEffects();
    c->speed.setSettings(SpeedEffectSettings::defaults());
    auto* button = new WaveformEffectMenu(
        [] { return WaveformEffectMenu::PaneState{true, true, 48000, 2, 12}; }, c->effects(), &c->player, frame);
    layout->addWidget(button, 0, Qt::AlignLeft);
    // The menu as it opens, laid out in the picture instead of a popup.
    emit button->effectMenu()->aboutToShow();
    QMenu* menu = button->effectMenu();
    menu->setParent(frame, Qt::Widget);
    layout->addWidget(menu, 0, Qt::AlignLeft);
    menu->show();
    return frame;
}

} // namespace

VESSA_SNAPSHOT_VIEW(waveform_pane, "waveform-pane") { return pane(1, true, AudioDisplayMode::waveform); }

VESSA_SNAPSHOT_VIEW(waveform_pane_spectrogram, "waveform-pane-spectrogram") {
    return pane(1, true, AudioDisplayMode::spectrogram);
}

VESSA_SNAPSHOT_VIEW(waveform_pane_zoomed, "waveform-pane-zoomed") { return pane(1, true, AudioDisplayMode::waveform, 3); }

VESSA_SNAPSHOT_VIEW(waveform_pane_multiple, "waveform-pane-multiple") { return pane(3, true, AudioDisplayMode::waveform); }

VESSA_SNAPSHOT_VIEW(waveform_pane_empty, "waveform-pane-empty") { return pane(0, false, AudioDisplayMode::waveform); }

VESSA_SNAPSHOT_VIEW(waveform_effect_menu, "waveform-effect-menu") { return effectMenu(); }
