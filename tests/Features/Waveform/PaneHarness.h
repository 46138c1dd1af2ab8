// A preview pane in a window of its own over private collaborators: a silent player, its own
// settings, effect managers and plug-in list (reverse is the shared one, since the export reads
// it), fixed folder trees, an insertion context and hooks, and a decoder that hands out
// generated buffers by file name, optionally held at a gate. The content is sized to 1000 px.
#pragma once

#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"
#include "Extensions/ShortcutValue.h"
#include "Features/Pitch/PitchEffect.h"
#include "Features/Reverse/ReverseEffect.h"
#include "Features/Sidebar/FolderTreeSource.h"
#include "Features/Speed/SpeedEffect.h"
#include "Features/VST3/VST3Manager.h"
#include "Features/Waveform/AudioExportManager.h"
#include "Features/Waveform/AudioOutput.h"
#include "Features/Waveform/AudioPlayerManager.h"
#include "Features/Waveform/InsertionHooks.h"
#include "Features/Waveform/PaneSettingsKeys.h"
#include "Features/Waveform/WaveformTransportBar.h"
#include "Features/Waveform/WaveformView.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Helper/SystemAlert.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace vessa::test {

// Both lists are handed out by reference to the members, so a test that edits them changes what
// the pane reads on its next call, without a rebuild.
struct FixedFolders : FolderTreeSource {
    std::vector<SidebarFolderItem> local, collections;
    const std::vector<SidebarFolderItem>& rawLocalFolders() const override { return local; }
    const std::vector<SidebarFolderItem>& rawCollectionFolders() const override { return collections; }
};

// Requests are kept in arrival order so a test can count and read them, and no dialog opens.
// confirm() answers 0 at once and leaves nothing in the list.
struct RecordingAlerts : AlertPresenter {
    QList<AlertRequest> alerts;
    void present(const AlertRequest& r) override { alerts << r; }
    int confirm(const ConfirmationRequest&) override { return 0; }
};

// Left: a 440 Hz sine; right: a ramp; `seconds` long at `rate`.
inline RawAudioBufferData generatedBuffer(double seconds, double rate = 8000, int channels = 2) {
    // Rounds to the nearest frame, so a product that lands a hair under a whole number does not
    // lose one: 0.5 s at 8000 gives 4000 frames.
    const auto frames = std::size_t(std::llround(seconds * rate));
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(frames, 0.0f));
    (void)planes.size();
    for (std::size_t n = 0; n < frames; ++n) {
        planes[0][n] = float(0.8 * std::sin(2 * 3.14159265358979 * 440 * double(n) / rate));
        // The ramp starts at -0.9, crosses 0 at the middle frame and stops one step short of 0.9,
        // because n ends at frames - 1. Each channel after the first gets the same ramp.
        for (int c = 1; c < channels; ++c) planes[std::size_t(c)][n] = float(-0.9 + 1.8 * double(n) / double(frames));
    }
    // The duration comes from the rounded frame count, not from `seconds`, so it agrees with the
    // samples.
    return {PcmBuffer(std::move(planes), rate), rate, double(frames) / rate, 16, false};
}

// Member order matters: the settings file lives in `dir` and the managers keep a pointer to
// `settings`, so those two are declared first and destroyed last. Construction makes no pane. A
// test calls build() once and then show() for each file.
class PaneHarness {
public:
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SpeedEffectManager speed{&settings};
    PitchEffectManager pitch{&settings};
    // The only plug-in folder is a path inside the temporary folder that nothing here creates,
    // which keeps plug-ins installed on the machine out of the tests.
    VST3Manager plugins{VST3ManagerOptions{.scannerPath = {},
                                           .folders = {dir.filePath(QStringLiteral("none"))},
                                           .cachePath = dir.filePath(QStringLiteral("cache.json")),
                                           .settings = &settings}};
    // True: the next load finds no output device (the player falls back to its silent output).
    bool noOutputDevice = false;
    // The factory reads the flag at each call, so a test can flip it between two loads of the same
    // player.
    AudioPlayerManager player{[this]() -> std::unique_ptr<AudioOutput> {
        if (noOutputDevice) return nullptr;
        return std::make_unique<NullAudioOutput>();
    }};
    DAWInsertionContext insertion;
    InsertionHooks hooks;
    FixedFolders folders;
    AudioExportManager exporter{&settings};
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    QStringList calls; // panels, editor, settings window, library refreshes, decodes

    // Buffers by file name; a name missing here fails to decode.
    std::map<QString, RawAudioBufferData> buffers;
    // Names whose decode waits until release(name).
    std::map<QString, std::shared_ptr<QSemaphore>> gates;
    // Guards the gate and buffer lookups. A held decode blocks its thread until release(), so it
    // has to run on a different thread from the test.
    QMutex mutex;

    std::unique_ptr<QWidget> window;
    // Owned by `window` as a Qt child; it dangles once the window is reset.
    WaveformView* pane = nullptr;

    PaneHarness() {
        setAlertPresenter(alerts);
        // This manager is shared by the whole process, so it is switched off here and again in the
        // destructor. Otherwise a test that arms it would reverse the audio of the next one.
        ReverseEffectManager::shared().setEnabled(false);
        (void)settings.setValue(SettingsKeys::waveformAutoplayOnSelection.name, false);
    }
    ~PaneHarness() {
        // Waiting decodes are let go before the window is destroyed, since one stuck at its gate
        // would never return. The 100 permits cover that many waiters per gate.
        for (auto& [name, gate] : gates) gate->release(100);
        // Done by hand so that the pane goes while the recording presenter is still installed.
        window.reset();
        setAlertPresenter(nullptr);
        ReverseEffectManager::shared().setEnabled(false);
    }

    // Must come before the show() it is meant to delay. A second call for the same name puts a new
    // semaphore in the map, and a decode already waiting on the old one is no longer reached by
    // release().
    void hold(const QString& name) {
        QMutexLocker lock(&mutex);
        gates[name] = std::make_shared<QSemaphore>(0);
    }
    // Does nothing for a name that was never held. The gate stays open afterwards, as later
    // decodes of that name use up the spare permits.
    void release(const QString& name) {
        QMutexLocker lock(&mutex);
        if (gates.count(name)) gates[name]->release(100);
    }

    // `name` has no extension: ".wav" is added here and stripped again by the decode callback, so
    // `buffers` and `gates` are keyed by the bare name. No file is written to disk. "root" is the
    // one bookmark that rootResolves accepts.
    SearchResultFile row(int64_t id, const QString& name, double duration = 10) {
        SearchResultFile f;
        f.id = id;
        f.fileName = name + QStringLiteral(".wav");
        f.absoluteURL = QUrl::fromLocalFile(dir.filePath(f.fileName));
        f.bookmarkData = "root";
        f.duration = duration;
        return f;
    }

    // The result points into this harness and its callbacks capture `this`, so the harness must
    // outlive the pane and stay where it is.
    WaveformViewServices services() {
        WaveformViewServices s;
        s.player = &player;
        s.settings = &settings;
        s.folders = &folders;
        s.exporter = &exporter;
        s.insertion = &insertion;
        s.insertionHooks = &hooks;
        s.effects.speed = &speed;
        s.effects.pitch = &pitch;
        s.effects.reverse = &ReverseEffectManager::shared();
        s.effects.plugins = &plugins;
        s.effects.openSpeedPanel = [this](double d) { calls << QStringLiteral("openSpeed %1").arg(d); };
        s.effects.closeSpeedPanel = [this] { calls << QStringLiteral("closeSpeed"); };
        s.effects.openPitchPanel = [this] { calls << QStringLiteral("openPitch"); };
        s.effects.closePitchPanel = [this] { calls << QStringLiteral("closePitch"); };
        s.effects.openEditor = [this](const VST3Effect& e, double rate, int ch) {
            calls << QStringLiteral("openEditor %1 %2 %3").arg(e.name).arg(rate).arg(ch);
        };
        s.effects.closeEditor = [this] { calls << QStringLiteral("closeEditor"); };
        s.effects.homeFolder = QStringLiteral("/home/ana");
        s.decode = [this](const QString& path) -> Result<RawAudioBufferData> {
            const QString name = QFileInfo(path).completeBaseName();
            std::shared_ptr<QSemaphore> gate;
            {
                // The lock ends with this block, before the wait at the gate. Holding it while
                // waiting would deadlock, because release() needs the same mutex to open the gate.
                QMutexLocker lock(&mutex);
                calls << QStringLiteral("decode ") + name;
                if (gates.count(name)) gate = gates[name];
            }
            if (gate) gate->acquire();
            // The buffer is looked up only after the gate opens, so a test can add or replace it
            // while the decode is held.
            QMutexLocker lock(&mutex);
            const auto found = buffers.find(name);
            if (found == buffers.end()) return std::unexpected(VessaError::io("The file is not audio."));
            return found->second;
        };
        s.rootResolves = [](const QByteArray& bookmark) { return bookmark == "root"; };
        s.refreshAfterExternalModification = [this](int64_t id, const QString&, double stale, double actual) {
            calls << QStringLiteral("refresh %1 %2 %3").arg(id).arg(stale).arg(actual);
        };
        s.openSettings = [this] { calls << QStringLiteral("openSettings"); };
        s.loadCachedEffects = [this] { calls << QStringLiteral("loadCachedEffects"); };
        return s;
    }

    // Builds and shows the pane, then sizes the window so that the content is 1000 px wide.
    WaveformView& build(SearchViewModel* model = nullptr, WaveformViewServices extra = {}) {
        window = std::make_unique<QWidget>();
        window->resize(1100, 420);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        WaveformViewServices s = services();
        // Only these three fields are taken from `extra`; anything else set in it is ignored.
        if (extra.embedder) s.embedder = extra.embedder;
        if (extra.makePreprocessor) s.makePreprocessor = extra.makePreprocessor;
        if (extra.library) s.library = extra.library;
        pane = new WaveformView(model, s, window.get());
        layout->addWidget(pane);
        window->show();
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that
        // returns a value. The exact 1000 px come later, from the fitContent() call in show().
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *pane;
    }

    // Shows `file` alone and waits for its load to end.
    bool show(const SearchResultFile& file, int count = 1) {
        bool ended = false;
        // Connected before setFile(), so a load that ends during that call is not missed. It is
        // disconnected below because the lambda refers to a local variable.
        auto c = QObject::connect(pane, &WaveformView::loadFinished, [&] { ended = true; });
        pane->setSelectedFileCount(count);
        pane->setFile(file);
        const bool ok = QTest::qWaitFor([&] { return ended && !pane->isLoading(); }, 30000);
        QObject::disconnect(c);
        fitContent();
        return ok;
    }

    // Makes the content exactly 1000 px wide (zoom 1).
    void fitContent() {
        // Resizing the window by the content's error corrects the width: content of 1040 px makes
        // the window 40 px narrower. Layout may need another pass to settle, hence up to three. A
        // width of 0 or less gives nothing to correct from.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            const int w = pane->contentWidget()->width();
            if (w == 1000 || w <= 0) break;
            window->resize(window->width() + (1000 - w), window->height());
            QTest::qWait(1);
        }
    }

    QPoint at(double x) const { return QPoint(int(std::lround(x)), pane->contentWidget()->height() / 2); }
    void press(double x) { QTest::mousePress(pane->contentWidget(), Qt::LeftButton, {}, at(x)); }
    void moveTo(double x) {
        // Built by hand so that the move reports the left button as held, which makes it part of a
        // drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(at(x)), pane->contentWidget()->mapToGlobal(QPointF(at(x))),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(pane->contentWidget(), &move);
    }
    void releaseAt(double x) { QTest::mouseRelease(pane->contentWidget(), Qt::LeftButton, {}, at(x)); }
    void drag(double from, double to) {
        press(from);
        const int steps = 4;
        // From 100 to 500 the moves land on 200, 300, 400 and 500, so the release comes where the
        // last move ended.
        for (int i = 1; i <= steps; ++i) moveTo(from + (to - from) * i / steps);
        releaseAt(to);
    }
};

} // namespace vessa::test
