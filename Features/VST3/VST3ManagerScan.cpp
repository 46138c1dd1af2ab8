// The two scans of VST3Manager: Lumbra as a watched child process, and the host library's own
// scan in this process when Lumbra cannot be started.
#include "Features/VST3/VST3Manager.h"

#include "Extensions/Diagnostics.h"
#include "Features/VST3/VST3Host.h"
#include "Features/VST3/VST3RenderEngine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace vessa {

namespace {

// Decodes UTF-8, replacing invalid sequences; `replaced` tells whether any were.
QString decodeUtf8(QByteArrayView bytes, bool* replaced) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (replaced) *replaced = decoder.hasError();
    return text;
}

VST3Effect makeEffect(const QString& bundlePath, const QString& classID, const QString& name, const QString& vendor,
                      const QString& subCategories) {
    return VST3Effect{bundlePath + u'|' + classID, classID, name, vendor, bundlePath, subCategories};
}

void warnUnloadablePath(const QString& bundlePath) {
    diag::warning(("[VST3] dropped an effect whose bundle path is not valid UTF-8: " + bundlePath).toStdString());
}

// What Lumbra has said so far. Only the watching thread touches it: QProcess delivers the output
// to the thread that waits on it, so no lock is needed.
struct ScanState {
    QList<VST3Effect> effects;
    bool complete = false;
    QByteArray pending;
    qsizetype searchedUpTo = 0;  // no line feed before this offset of `pending`
};

// One output line: an "effect" with string bundlePath and classID adds an effect, "done" marks the
// run complete; anything else (not JSON, not an object, wrongly typed values) is ignored.
void parseLine(QByteArrayView line, ScanState& state) {
    bool replaced = false;
    const QByteArray text = decodeUtf8(line, &replaced).toUtf8();
    const auto json = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return;
    const auto event = json.find("event");
    if (event == json.end() || !event->is_string()) return;
    if (*event == "done") {
        state.complete = true;
        return;
    }
    if (*event != "effect") return;
    std::optional<QString> fields[5];
    const char* keys[5] = {"bundlePath", "classID", "name", "vendor", "subCategories"};
    for (int i = 0; i < 5; ++i) {
        const auto field = json.find(keys[i]);
        if (field == json.end() || field->is_null()) continue;
        if (!field->is_string()) return;
        fields[i] = QString::fromStdString(field->get<std::string>());
    }
    if (!fields[0] || !fields[1]) return;
    if (replaced && fields[0]->contains(QChar::ReplacementCharacter)) {
        warnUnloadablePath(*fields[0]);
        return;
    }
    state.effects << makeEffect(*fields[0], *fields[1], fields[2].value_or(QString()), fields[3].value_or(QString()),
                                fields[4].value_or(QString()));
}

void appendOutput(const QByteArray& bytes, ScanState& state) {
    state.pending += bytes;
    qsizetype start = 0;
    qsizetype feed;
    while ((feed = state.pending.indexOf('\n', std::max(start, state.searchedUpTo))) >= 0) {
        parseLine(QByteArrayView(state.pending).sliced(start, feed - start), state);
        start = feed + 1;
    }
    state.pending.remove(0, start);
    state.searchedUpTo = state.pending.size();
}

} // namespace

std::optional<LumbraResult> VST3Manager::runHelperScan(const Options& options) {
    const QFileInfo scanner(options.scannerPath);
    if (!scanner.isFile() || !scanner.isExecutable()) return std::nullopt;

    QProcess process;
    process.setProgram(scanner.absoluteFilePath());
    process.setArguments(options.folders);
    process.setStandardInputFile(QProcess::nullDevice());
    // Lumbra's stderr is ours: it can never fill a pipe and stall a plug-in, and its "[VST3] "
    // lines stay visible.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its own process group, so that a timeout also ends whatever a plug-in started.
    process.setChildProcessModifier([] { setpgid(0, 0); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        diag::warning(("VST3 scanner process failed to start, falling back to the in-process scan: " +
                       process.errorString())
                          .toStdString());
        return std::nullopt;
    }
    const pid_t group = pid_t(process.processId());
    // kill(-group) must never reach our own group (0) or every process (-1).
    const auto killGroup = [group] {
        if (group > 1) ::kill(-group, SIGKILL);
    };

    ScanState state;
    QElapsedTimer sinceStart, sinceOutput;
    sinceStart.start();
    bool anyOutput = false;
    const int poll = int(options.pollInterval.count());
    while (process.state() == QProcess::Running) {
        if (process.waitForReadyRead(poll)) {
            appendOutput(process.readAllStandardOutput(), state);
            anyOutput = true;
            sinceOutput.start();
        }
        const qint64 idle = anyOutput ? sinceOutput.elapsed() : sinceStart.elapsed();
        if (idle > options.idleLimit.count() || sinceStart.elapsed() > options.totalLimit.count()) {
            diag::warning("VST3 scan timed out (suspected hung plug-in); killing the scanner");
            killGroup();
            break;
        }
    }
    process.waitForFinished(-1);  // reaps it
    // Whatever it started and left behind (a plug-in's helper holding our pipe) goes with it.
    killGroup();
    appendOutput(process.readAllStandardOutput(), state);  // bytes after the last line feed are dropped

    if (!state.complete)
        diag::warning(QStringLiteral("VST3 scanner run did not finish (exit status %1): %2 effect(s) found, used anyway")
                          .arg(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1)
                          .arg(state.effects.size())
                          .toStdString());
    return LumbraResult{state.effects, QString(), state.complete};
}

QList<VST3Effect> VST3Manager::scanEffects(const QStringList& folders, VST3RenderEngine& engine) {
    std::vector<QByteArray> copies;
    for (const QString& folder : folders) copies.push_back(folder.toUtf8());
    std::vector<const char*> paths;
    for (const QByteArray& copy : copies) paths.push_back(copy.constData());

    struct Collector {
        QList<VST3Effect> effects;
    } collector;
    const auto found = [](void* context, const char* bundlePath, const char* classID, const char* name,
                          const char* vendor, const char* subCategories) {
        if (!context || !bundlePath || !classID || !name) return;
        bool replaced = false;
        const QString bundle = decodeUtf8(bundlePath, &replaced);
        if (replaced) {
            warnUnloadablePath(bundle);
            return;
        }
        static_cast<Collector*>(context)->effects
            << makeEffect(bundle, decodeUtf8(classID, nullptr), decodeUtf8(name, nullptr),
                          vendor ? decodeUtf8(vendor, nullptr) : QString(),
                          subCategories ? decodeUtf8(subCategories, nullptr) : QString());
    };
    // Loading modules must not race a render inside the host library.
    std::lock_guard lock(engine.mutex());
    vst3_scan(paths.data(), int(paths.size()), found, &collector);
    return collector.effects;
}

} // namespace vessa
