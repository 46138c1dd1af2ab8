/*
 * Builds a throw-away PulseAudio server in steps that depend on one another: write its
 * configuration, run it, poll until its sink is listed, then run parec on that sink's monitor. A
 * failure at any step leaves its reason in the caller's string and yields no server. The recorder
 * appends to one raw file in the private folder from then on, so starting a recording only notes
 * the file's current length, and reading one back loads the bytes after that mark. Both child
 * processes and the clients of the test process take their settings from the same environment.
 */
#include "tests/support/PrivateSoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

namespace vessa::test {

namespace {

// Runs in the child between fork and exec: it goes when this process goes, however it goes.
void dieWithParent() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl ran sends no signal, so the child checks whether it has
    // already been handed to process 1. It leaves with _exit, because exit would run the handlers
    // copied from the parent. The signal follows the thread that forked, so start() belongs on a
    // thread that lives as long as the server is needed.
    if (::getppid() == 1) ::_exit(1); // the parent went before the signal was armed
}

// Reads the last 600 bytes of a log for an error message. A log that cannot be opened gives an
// empty string, so the message still appears, without details.
QString tail(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    return QString::fromLocal8Bit(all.right(600)).trimmed();
}

void finish(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    // Up to 3 s for a polite exit and up to 3 s more after the kill, so one stubborn process can
    // hold the caller for about 6 s.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

std::vector<float> Recording::channel(int c) const {
    std::vector<float> out(frames());
    // Frames are interleaved: in stereo, frame 3 of channel 1 is samples[3 * 2 + 1], the eighth
    // value. The index is not checked, so c must lie between 0 and channels - 1.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = samples[i * std::size_t(channels) + std::size_t(c)];
    return out;
}

std::unique_ptr<PrivateSoundServer> PrivateSoundServer::start(QString* why) {
    for (const char* program : {"pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            *why = QStringLiteral("%1 is not installed (packages pulseaudio and pulseaudio-utils)").arg(QLatin1String(program));
            return nullptr;
        }
    }
    // The constructor is private, which rules out std::make_unique. From here on, each early
    // return destroys the object, and its destructor stops whatever was already running.
    std::unique_ptr<PrivateSoundServer> server(new PrivateSoundServer);
    if (!server->dir_.isValid()) {
        *why = QStringLiteral("no private runtime folder: %1").arg(server->dir_.errorString());
        return nullptr;
    }
    // The order matters: the sink can be listed only once the server runs, and its monitor exists
    // only with the sink. The first step to fail has filled in `why`, and the later ones are
    // skipped.
    if (!server->launch(why) || !server->waitForSink(why) || !server->startRecorder(why)) return nullptr;
    return server;
}

QByteArray PrivateSoundServer::address() const { return "unix:" + QFile::encodeName(dir_.filePath(QStringLiteral("native"))); }

QProcessEnvironment PrivateSoundServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = dir_.path();
    // Everything the server would keep in the user's folders goes into ours, and it finds no
    // session bus to announce itself on.
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root);
    env.insert(QStringLiteral("PULSE_STATE_PATH"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), root + QStringLiteral("/client.conf"));
    env.insert(QStringLiteral("PULSE_COOKIE"), root + QStringLiteral("/cookie"));
    env.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(address()));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

bool PrivateSoundServer::launch(QString* why) {
    const QString root = dir_.path();
    // The socket accepts clients without a cookie (auth-anonymous=1), so the folder's owner-only
    // mode is what keeps other users away from it.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(root + QStringLiteral("/server.pa"));
    QFile client(root + QStringLiteral("/client.conf"));
    if (!config.open(QIODevice::WriteOnly) || !client.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write the server configuration in %1").arg(root);
        return false;
    }
    // Float samples at a fixed rate: what is recorded is what the stream delivered, no dither.
    config.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1/native\n"
                                "load-module module-null-sink sink_name=%2 format=float32le rate=%3 channels=%4\n"
                                "set-default-sink %2\n")
                     .arg(root, QLatin1String(sinkName))
                     .arg(rate)
                     .arg(channels)
                     .toLocal8Bit());
    // Without this, a client that cannot reach the socket could launch a daemon of its own and the
    // test would talk to that one.
    client.write("autospawn = no\n");
    // Closing flushes both files, which has to happen before the server starts and reads them.
    config.close();
    client.close();

    server_.setProcessEnvironment(environment());
    server_.setChildProcessModifier(dieWithParent);
    server_.setStandardOutputFile(root + QStringLiteral("/server.log"));
    // Both streams share one log. Standard error is opened for appending so that it does not
    // truncate the file again.
    server_.setStandardErrorFile(root + QStringLiteral("/server.log"), QIODevice::Append);
    // -n: none of the system's default.pa. As root, --system=false keeps it a per-user server in
    // our folders. The idle exit is the second line of defence should the parent-death signal
    // ever not come.
    server_.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                   QStringLiteral("--use-pid-file=false"), QStringLiteral("--exit-idle-time=30"),
                   QStringLiteral("--realtime=false"), QStringLiteral("--high-priority=false"),
                   QStringLiteral("--disable-shm=true"), QStringLiteral("--log-target=stderr"), QStringLiteral("-F"),
                   config.fileName()});
    // This proves only that the program was executed. Whether it accepted its configuration shows
    // in waitForSink().
    if (!server_.waitForStarted(5000)) {
        *why = QStringLiteral("pulseaudio did not start: %1").arg(server_.errorString());
        return false;
    }
    return true;
}

bool PrivateSoundServer::waitForSink(QString* why) {
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (server_.state() == QProcess::NotRunning) break;
        QProcess pactl;
        pactl.setProcessEnvironment(environment());
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        // Until the socket accepts connections pactl fails, and that counts as "not yet", not as
        // an error. One query may take 3 s, so the last one can run past the 10 s deadline.
        if (pactl.waitForFinished(3000) && pactl.exitCode() == 0 && pactl.readAllStandardOutput().contains(sinkName))
            return true;
        QThread::msleep(50);
    }
    *why = QStringLiteral("pulseaudio did not offer its null sink: %1").arg(tail(dir_.filePath(QStringLiteral("server.log"))));
    finish(server_);
    return false;
}

void PrivateSoundServer::pointClientsHere() const {
    // Only the variables that sound clients need are copied. HOME and the other folders of this
    // process stay as they were, and nothing puts the old values back later.
    const QProcessEnvironment env = environment();
    for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_COOKIE", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR"})
        qputenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit());
}

bool PrivateSoundServer::startRecorder(QString* why) {
    recordingPath_ = dir_.filePath(QStringLiteral("monitor.raw"));
    recorder_.setProcessEnvironment(environment());
    recorder_.setChildProcessModifier(dieWithParent);
    recorder_.setStandardOutputFile(recordingPath_);
    recorder_.setStandardErrorFile(dir_.filePath(QStringLiteral("recorder.log")));
    // Format, rate and channel count match the null sink's, so the samples need no conversion on
    // the way to the file. The short latency makes them reach it in small pieces.
    recorder_.start(QStringLiteral("parec"),
                    {QStringLiteral("--device=%1.monitor").arg(QLatin1String(sinkName)), QStringLiteral("--raw"),
                     QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(rate),
                     QStringLiteral("--channels=%1").arg(channels), QStringLiteral("--latency-msec=10")});
    if (!recorder_.waitForStarted(5000)) {
        *why = QStringLiteral("parec did not start: %1").arg(recorder_.errorString());
        finish(server_);
        return false;
    }
    // The monitor of a null sink delivers silence all along: once bytes arrive, it records.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (QFileInfo(recordingPath_).size() > 0) return true;
        if (recorder_.state() == QProcess::NotRunning) break;
        QThread::msleep(10);
    }
    *why = QStringLiteral("parec recorded nothing: %1").arg(tail(dir_.filePath(QStringLiteral("recorder.log"))));
    finish(recorder_);
    finish(server_);
    return false;
}

bool PrivateSoundServer::startRecording(QString* why) {
    if (recorder_.state() != QProcess::Running) {
        *why = QStringLiteral("parec has stopped: %1").arg(tail(dir_.filePath(QStringLiteral("recorder.log"))));
        return false;
    }
    // At 48000 frames of 8 bytes, the file grows by 384000 bytes a second, and this length marks
    // where the new recording begins. A second call simply moves the mark.
    recordingFrom_ = QFileInfo(recordingPath_).size();
    return true;
}

Recording PrivateSoundServer::stopRecording() {
    Recording recording = recordedSoFar();
    // Cleared only after the read, which needs the mark. parec keeps running, and with -1
    // recordedSoFar() would read from the start of the file.
    recordingFrom_ = -1;
    return recording;
}

Recording PrivateSoundServer::recordedSoFar() const {
    Recording recording{rate, channels, {}};
    QFile file(recordingPath_);
    // Two channels of 4-byte floats make 8 bytes. A mark of 13 rounds up to (13 + 7) / 8 * 8 = 16,
    // one of 16 stays, and an unset mark of -1 counts as 0. Starting inside a frame would swap the
    // channels or split a float.
    const auto frameBytes = qint64(channels) * qint64(sizeof(float));
    // From a frame boundary: parec writes whatever it has, not whole frames.
    const qint64 from = (std::max<qint64>(0, recordingFrom_) + frameBytes - 1) / frameBytes * frameBytes;
    // On failure the result still carries the rate and channel count, but holds no frames.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) return recording;
    const QByteArray bytes = file.readAll();
    // An incomplete last frame is dropped: 20 bytes give 2 frames, or 4 floats, and the remaining
    // 4 bytes are ignored.
    recording.samples.resize(std::size_t(bytes.size() / frameBytes) * std::size_t(channels));
    std::memcpy(recording.samples.data(), bytes.constData(), recording.samples.size() * sizeof(float));
    return recording;
}

PrivateSoundServer::~PrivateSoundServer() {
    // The recorder is a client of the server, so it goes first. The folder is removed after this
    // body has run, when neither process writes to it any more.
    finish(recorder_);
    finish(server_);
}

} // namespace vessa::test
