// The preview player heard through a real sound server: AudioPlayerManager with its default output
// (a QAudioSink on the default device) plays into the null sink of a private PulseAudio server, and
// the sink's monitor is recorded and measured: pitch, level, channel order, length, silence.
#include "Features/Speed/SpeedEffect.h"
#include "Features/Waveform/AudioPlayerManager.h"
#include "Services/Preprocess/AudioLoader.h"
#include "tests/support/PrivateSoundServer.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <numbers>
#include <optional>

using namespace vessa;
using namespace vessa::test;

namespace {

constexpr float kSilence = 0.01f; // -40 dBFS: anything above is sound

struct Part { double hz, seconds; };

// Sines of `amplitude` one after another with a continuous phase, on every channel.
RawAudioBufferData tones(const std::vector<Part>& parts, double rate, int channels = 1, double amplitude = 0.5) {
    std::vector<float> plane;
    double phase = 0;
    for (const Part& p : parts) {
        for (auto n = std::llround(p.seconds * rate); n > 0; --n) {
            plane.push_back(float(amplitude * std::sin(phase)));
            phase = std::fmod(phase + 2 * std::numbers::pi * p.hz / rate, 2 * std::numbers::pi);
        }
    }
    const double seconds = double(plane.size()) / rate;
    std::vector<std::vector<float>> planes(std::size_t(channels), plane);
    return {PcmBuffer(std::move(planes), rate), rate, seconds, 32, false};
}

// First and last sounding frame, in seconds of the recording.
struct Span {
    double start = 0, end = 0;
    double length() const { return end - start; }
};

std::optional<Span> soundSpan(const std::vector<float>& x, int rate) {
    std::optional<std::size_t> first, last;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) > kSilence) {
            if (!first) first = i;
            last = i;
        }
    }
    if (!first) return std::nullopt;
    return Span{double(*first) / rate, double(*last + 1) / rate};
}

// The runs of sound, split where the output fell silent for 2 ms or more.
std::vector<Span> bursts(const std::vector<float>& x, int rate) {
    std::vector<Span> out;
    const auto gap = std::size_t(rate / 500);
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) <= kSilence) continue;
        if (first && i - last > gap) {
            out.push_back({double(*first) / rate, double(last + 1) / rate});
            first.reset();
        }
        if (!first) first = i;
        last = i;
    }
    if (first) out.push_back({double(*first) / rate, double(last + 1) / rate});
    return out;
}

// Frequency from the rising zero crossings between two times, each crossing interpolated.
double frequency(const std::vector<float>& x, int rate, double from, double to) {
    const auto a = std::size_t(from * rate), b = std::min(x.size(), std::size_t(to * rate));
    std::optional<double> first;
    double last = 0;
    int crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (!first) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / ((last - *first) / rate);
}

double rmsDb(const std::vector<float>& x, int rate, double from, double to) {
    const auto a = std::size_t(from * rate), b = std::min(x.size(), std::size_t(to * rate));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += double(x[i]) * double(x[i]);
    return 10 * std::log10(sum / double(std::max<std::size_t>(1, b - a)));
}

// A process that still runs: not gone and not a zombie waiting for its reaper.
bool running(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const auto close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line[close + 2] != 'Z';
}

const double kHalfScaleSineDb = 20 * std::log10(0.5 / std::numbers::sqrt2);

struct DevicePlayback : testing::Test {
    // One server for the whole suite: Qt connects to a sound server once per process.
    static inline std::unique_ptr<PrivateSoundServer> server;
    static inline QString whyNoServer;
    std::unique_ptr<AudioPlayerManager> player;
    EffectChoice choice;

    // The stereo file is made while the server starts: most of that start is waiting.
    static inline std::unique_ptr<QTemporaryDir> stereoDir;
    static inline std::unique_ptr<QProcess> stereoMaker;
    static QString stereoPath() { return stereoDir->filePath(QStringLiteral("left 500, right 1500.wav")); }

    static void SetUpTestSuite() {
        if (!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            stereoDir = std::make_unique<QTemporaryDir>();
            stereoMaker = std::make_unique<QProcess>();
            stereoMaker->start(QStringLiteral("ffmpeg"),
                               {"-v", "error", "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*500*t)|0.5*sin(2*PI*1500*t):s=44100:d=1.2",
                                "-c:a", "pcm_s16le", stereoPath()});
        }
        server = PrivateSoundServer::start(&whyNoServer);
        if (server) server->pointClientsHere();
    }
    static void TearDownTestSuite() {
        server.reset();
        if (stereoMaker) stereoMaker->waitForFinished(30000);
        stereoMaker.reset();
        stereoDir.reset();
    }

    void SetUp() override {
        if (!server) GTEST_SKIP() << "No private sound server could be started; the device path goes untested: "
                                  << whyNoServer.toStdString();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        ASSERT_FALSE(device.isNull()) << "Qt sees no output device on " << server->address().toStdString();
        ASSERT_TRUE(device.id().contains(PrivateSoundServer::sinkName))
            << "Qt's default output is " << device.id().toStdString() << ", not the private null sink";
        player = std::make_unique<AudioPlayerManager>(); // the default output: QAudioSink on that device
        player->setEffectChooser([this] { return choice; });
    }
    void TearDown() override {
        if (player) player->stop();
        player.reset();
    }

    void load(const RawAudioBufferData& data) {
        player->load(data);
        EXPECT_TRUE(player->outputAvailable()) << "the player fell back to the silent output";
    }
    // Records the monitor while `act` runs and after it: until the sound it heard has been
    // followed by a quiet longer than any gap a check allows (so the sound is over), or for
    // `settleMs` at most. `wholeSettle` records all of `settleMs`, for a check on the silence.
    Recording record(const std::function<void()>& act, int settleMs = 400, bool wholeSettle = false) {
        QString why;
        if (!server->startRecording(&why)) {
            ADD_FAILURE() << why.toStdString();
            return {};
        }
        act();
        if (wholeSettle) QTest::qWait(settleMs);
        else (void)QTest::qWaitFor([&] { return quietAfterSound(server->recordedSoFar()); }, settleMs);
        return server->stopRecording();
    }
    static bool quietAfterSound(const Recording& heard) {
        constexpr double kQuietSeconds = 0.25; // the loop's restarts may leave gaps up to 0.15 s
        const std::size_t frames = heard.frames();
        std::optional<std::size_t> last;
        for (std::size_t i = heard.samples.size(); i-- > 0;)
            if (std::abs(heard.samples[i]) > kSilence) {
                last = i / std::size_t(heard.channels);
                break;
            }
        return last && double(frames - *last - 1) >= kQuietSeconds * heard.rate;
    }
    // Plays from the current position to the natural end; false when it never ends.
    bool playToEnd(int timeoutMs = 10000) {
        player->play();
        return QTest::qWaitFor([&] { return !player->isPlaying(); }, timeoutMs);
    }
};

} // namespace

TEST_F(DevicePlayback, AToneSoundsAtItsPitchLevelAndLength) {
    struct Case { const char* name; double rate; int channels; };
    // At the sink's rate, resampled by the server, and a stereo buffer.
    for (const Case& c : {Case{"mono 48 kHz", 48000, 1}, Case{"mono 44.1 kHz", 44100, 1}, Case{"stereo 48 kHz", 48000, 2}}) {
        SCOPED_TRACE(c.name);
        load(tones({{1000, 1.0}}, c.rate, c.channels));
        bool ended = false;
        const Recording heard = record([&] { ended = playToEnd(); });
        EXPECT_TRUE(ended) << "the end of the buffer was never reported";
        EXPECT_EQ(player->currentTime(), 0) << "the playhead goes back to the start at the end";
        for (int ch = 0; ch < heard.channels; ++ch) {
            SCOPED_TRACE(ch == 0 ? "left" : "right");
            const auto x = heard.channel(ch);
            const auto span = soundSpan(x, heard.rate);
            ASSERT_TRUE(span) << "nothing was heard";
            EXPECT_NEAR(span->length(), 1.0, 0.05);
            EXPECT_NEAR(frequency(x, heard.rate, span->start + 0.05, span->end - 0.05), 1000, 10);
            EXPECT_NEAR(rmsDb(x, heard.rate, span->start + 0.1, span->end - 0.1), kHalfScaleSineDb, 1.0);
        }
    }
}

TEST_F(DevicePlayback, AStereoFileKeepsItsChannelsInOrder) {
    if (!stereoMaker) GTEST_SKIP() << "ffmpeg makes the stereo file";
    QProcess& ffmpeg = *stereoMaker;
    ASSERT_TRUE((ffmpeg.state() == QProcess::NotRunning || ffmpeg.waitForFinished(30000)) &&
                ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0)
        << ffmpeg.errorString().toStdString() << ffmpeg.readAllStandardError().toStdString();
    const auto decoded = AudioLoader::loadRawBuffer(stereoPath());
    ASSERT_TRUE(decoded) << decoded.error().description();
    ASSERT_EQ(decoded->pcmBuffer.channelCount(), 2);
    load(*decoded);
    const Recording heard = record([&] { EXPECT_TRUE(playToEnd()); });
    struct Expected { const char* side; double hz; };
    for (int ch : {0, 1}) {
        const Expected e = ch == 0 ? Expected{"left", 500} : Expected{"right", 1500};
        SCOPED_TRACE(e.side);
        const auto x = heard.channel(ch);
        const auto span = soundSpan(x, heard.rate);
        ASSERT_TRUE(span) << "nothing was heard";
        EXPECT_NEAR(span->length(), 1.2, 0.05);
        EXPECT_NEAR(frequency(x, heard.rate, span->start + 0.05, span->end - 0.05), e.hz, e.hz / 100);
        EXPECT_NEAR(rmsDb(x, heard.rate, span->start + 0.1, span->end - 0.1), kHalfScaleSineDb, 1.0);
    }
}

TEST_F(DevicePlayback, ALoopedRangeRepeatsOnlyTheRangeUntilPaused) {
    // The range is the only part at 1 kHz: sound from either side of it shows in the pitch.
    load(tones({{700, 0.5}, {1000, 0.4}, {1500, 1.1}}, 48000));
    player->setActiveSelection(TimeRange{0.5, 0.9});
    player->setLooping(true);
    double playedSeconds = 0;
    const Recording heard = record([&] {
        QElapsedTimer played;
        player->play();
        played.start();
        QTest::qWait(2000);
        player->pause();
        playedSeconds = double(played.elapsed()) / 1000;
    }, 600);
    const auto x = heard.channel(0);
    const auto span = soundSpan(x, heard.rate);
    ASSERT_TRUE(span) << "nothing was heard";
    // Five passes of the range and more, until the pause.
    EXPECT_NEAR(span->length(), playedSeconds, 0.1) << "the loop did not sound until the pause";
    // Every 100 ms of sound is the range's tone; a pass cut short or run long would bring in
    // the tones beside it.
    // A pass ends when the range has been heard to its end: each run of sound but the one the
    // pause cut holds at least one whole pass.
    const auto runs = bursts(x, heard.rate);
    // Each restart opens a new stream (about 50 ms here); much more would be heard as stuttering.
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        EXPECT_GT(runs[i].length(), 0.4 - 0.03) << "pass " << i << " at " << runs[i].start << " s was cut short";
        EXPECT_LT(runs[i + 1].start - runs[i].end, 0.15) << "the gap after pass " << i;
    }
    int windows = 0;
    for (const Span& b : runs) {
        for (double at = b.start + 0.005; at + 0.1 <= b.end - 0.005; at += 0.1, ++windows)
            EXPECT_NEAR(frequency(x, heard.rate, at, at + 0.1), 1000, 20) << "at " << at << " s of the recording";
    }
    EXPECT_GT(windows, 12);
}

TEST_F(DevicePlayback, DoubleSpeedHalvesTheLengthAndDoublesThePitch) {
    choice.effect = SpeedEffectSettings{2.0, 2.0, false, true};
    load(tones({{1000, 1.0}}, 48000));
    const Recording heard = record([&] { EXPECT_TRUE(playToEnd()); });
    const auto x = heard.channel(0);
    const auto span = soundSpan(x, heard.rate);
    ASSERT_TRUE(span) << "nothing was heard";
    EXPECT_NEAR(span->length(), 0.5, 0.05);
    EXPECT_NEAR(frequency(x, heard.rate, span->start + 0.05, span->end - 0.05), 2000, 20);
}

TEST_F(DevicePlayback, PauseFallsSilentAndPlayResumesWhereItWasHeard) {
    load(tones({{1000, 3.0}}, 48000));
    double pausedAt = 0;
    const Recording paused = record([&] {
        player->play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() >= 1.0; }, 5000)) << "the playhead never moved";
        player->pause();
        pausedAt = player->currentTime();
    }, 1000, true);
    const auto first = paused.channel(0);
    const auto span = soundSpan(first, paused.rate);
    ASSERT_TRUE(span) << "nothing was heard";
    const double recorded = double(paused.frames()) / paused.rate;
    EXPECT_GT(recorded - span->end, 0.9) << "still sounding after the pause";
    // The playhead shows what has been heard: a playhead that trails the sound would resume
    // by repeating the difference, one that runs ahead by skipping it.
    EXPECT_NEAR(span->length(), pausedAt, 0.06) << "heard before the pause, against the paused playhead";

    const Recording resumed = record([&] { EXPECT_TRUE(playToEnd()); });
    const auto rest = soundSpan(resumed.channel(0), resumed.rate);
    ASSERT_TRUE(rest) << "nothing was heard after play";
    EXPECT_NEAR(rest->length(), 3.0 - pausedAt, 0.06);
    EXPECT_NEAR(span->length() + rest->length(), 3.0, 0.06) << "the two parts make up the file: no skip, no repeat";
}

// The holder starts a server and prints its process id and folder; SIGKILL gives it no chance
// to stop the server itself.
TEST(PrivateSoundServerLife, TheServerGoesWithAKilledTest) {
    const QString holder = QCoreApplication::applicationDirPath() + QStringLiteral("/sound_server_holder");
    QProcess process;
    process.start(holder, {});
    ASSERT_TRUE(process.waitForStarted(5000)) << holder.toStdString();
    QByteArray printed;
    (void)QTest::qWaitFor([&] {
        printed += process.readAllStandardOutput();
        return printed.count('\n') >= 2 || process.state() == QProcess::NotRunning;
    }, 15000);
    if (process.state() == QProcess::NotRunning && process.exitCode() == 3)
        GTEST_SKIP() << "No private sound server could be started: " << process.readAllStandardError().toStdString();
    const QList<QByteArray> lines = printed.split('\n');
    ASSERT_GE(lines.size(), 2) << printed.toStdString();
    const pid_t server = pid_t(lines[0].trimmed().toLongLong());
    const QString folder = QString::fromLocal8Bit(lines[1].trimmed());
    ASSERT_GT(server, 0);
    ASSERT_TRUE(running(server)) << "the server runs while its holder does";
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished(5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(server); }, 5000)) << "pulseaudio " << server << " outlived the test";
    if (running(server)) ::kill(server, SIGKILL);
    if (folder.startsWith(QStringLiteral("/tmp/vessa-sound-"))) QDir(folder).removeRecursively();
}
