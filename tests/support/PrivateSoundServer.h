// A PulseAudio server of a test's own: started in a fresh private runtime folder with a null sink
// as its only output, recorded from that sink's monitor by parec. No user or system daemon is
// asked or touched: the server gets its own home, runtime and state folders and no session bus,
// and the clients of this process are pointed at its socket alone (no autospawn).
//
// The server and the recorder die with the process that started them, even on SIGKILL: they are
// started with a parent-death signal, and the server also leaves once it has had no client for a
// while. The destructor stops both and removes the folder.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace vessa::test {

// What the monitor heard: interleaved float frames at the sink's rate.
struct Recording {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;

    std::size_t frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
    std::vector<float> channel(int c) const;
};

class PrivateSoundServer {
public:
    static constexpr int rate = 48000;
    static constexpr int channels = 2;
    static constexpr const char* sinkName = "vessa_null";

    // The running server, or nothing with the reason in `why` (missing program, failed start).
    static std::unique_ptr<PrivateSoundServer> start(QString* why);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // "unix:<folder>/native"
    QByteArray address() const;
    qint64 serverPid() const { return server_.processId(); }
    QString folder() const { return dir_.path(); }
    // Points this process's sound clients (Qt's audio devices included) at the server alone.
    // Call before the first use of QMediaDevices: Qt connects once.
    void pointClientsHere() const;

    // What the monitor hears from now until stopRecording(). One parec records for the server's
    // whole life: a monitor that has just been opened delivers its first samples only after
    // the idle null sink's long block (about 2 s) has passed.
    bool startRecording(QString* why);
    // What it has heard since startRecording(), which goes on.
    Recording recordedSoFar() const;
    Recording stopRecording();

private:
    PrivateSoundServer() = default;
    bool launch(QString* why);
    bool waitForSink(QString* why);
    bool startRecorder(QString* why);
    QProcessEnvironment environment() const;

    QTemporaryDir dir_{QStringLiteral("/tmp/vessa-sound-XXXXXX")};
    QProcess server_;
    QProcess recorder_;
    QString recordingPath_;
    qint64 recordingFrom_ = -1;
};

} // namespace vessa::test
