// The two scans of VST3Manager: Lumbra as a watched child process, and the host library's own
// scan in this process when Lumbra cannot be started. When a Lumbra run crashes, exits early or
// hangs, the bundle it had begun is marked failed and a new run goes on with the bundles it had
// not reached, so one bad plug-in never hides the ones after it.
#include "Features/VST3/VST3Manager.h"

#include "Extensions/Diagnostics.h"
#include "Features/VST3/Host/VST3Host.h"
#include "Features/VST3/VST3RenderEngine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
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
    QStringList begun;           // the bundles Lumbra said it was loading, in order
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
    if (*event == "bundle") {
        const auto path = json.find("bundlePath");
        if (path == json.end() || !path->is_string() || replaced) return;
        state.begun << QString::fromStdString(path->get<std::string>());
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

// One Lumbra run over `arguments` (folders or bundles), with the time limits.
struct ScannerRun {
    ScanState state;
    QString failure;  // how the run ended when it did not finish, in plain words
};

QString seconds(std::chrono::milliseconds limit) { return QString::number(double(limit.count()) / 1000.0); }

std::optional<ScannerRun> runScannerOnce(const VST3Manager::Options& options, const QString& program,
                                         const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // Lumbra's stderr is ours: it can never fill a pipe and stall a plug-in, and its "[VST3] "
    // lines stay visible.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its own process group, so that a timeout also ends whatever a plug-in started.
    process.setChildProcessModifier([] { setpgid(0, 0); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        diag::warning(("VST3 scanner process failed to start: " + process.errorString()).toStdString());
        return std::nullopt;
    }
    const pid_t group = pid_t(process.processId());
    // kill(-group) must never reach our own group (0) or every process (-1).
    const auto killGroup = [group] {
        if (group > 1) ::kill(-group, SIGKILL);
    };

    ScannerRun run;
    ScanState& state = run.state;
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
        const bool idleTooLong = idle > options.idleLimit.count();
        if (idleTooLong || sinceStart.elapsed() > options.totalLimit.count()) {
            diag::warning("VST3 scan timed out (suspected hung plug-in); killing the scanner");
            run.failure = idleTooLong ? QStringLiteral("hung the scanner (no answer for %1 s)").arg(seconds(options.idleLimit))
                                      : QStringLiteral("hung the scanner (the run took over %1 s)").arg(seconds(options.totalLimit));
            killGroup();
            break;
        }
    }
    process.waitForFinished(-1);  // reaps it
    // Whatever it started and left behind (a plug-in's helper holding our pipe) goes with it.
    killGroup();
    appendOutput(process.readAllStandardOutput(), state);  // bytes after the last line feed are dropped

    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    if (!state.complete) {
        // QProcess reports the signal's number as the exit code of a crashed child.
        if (run.failure.isEmpty()) {
            const char* abbreviation = crashed ? sigabbrev_np(process.exitCode()) : nullptr;
            run.failure = crashed ? QStringLiteral("crashed the scanner (%1)")
                                        .arg(abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation)
                                                          : QStringLiteral("signal %1").arg(process.exitCode()))
                                  : QStringLiteral("ended the scanner (exit status %1)").arg(process.exitCode());
        }
        diag::warning(QStringLiteral("VST3 scanner run did not finish (exit status %1): %2 effect(s) found, used anyway")
                          .arg(crashed ? -1 : process.exitCode())
                          .arg(state.effects.size())
                          .toStdString());
    }
    return run;
}

// The bundles a scan of these paths visits, in Lumbra's order (a listing only: nothing is loaded).
QStringList listBundles(const QStringList& paths) {
    std::vector<QByteArray> copies;
    for (const QString& path : paths) copies.push_back(path.toUtf8());
    std::vector<const char*> pointers;
    for (const QByteArray& copy : copies) pointers.push_back(copy.constData());
    QStringList bundles;
    vst3_list_bundles(pointers.data(), int(pointers.size()),
                      [](void* context, const char* bundle) { *static_cast<QStringList*>(context) << QString::fromUtf8(bundle); },
                      &bundles);
    return bundles;
}

} // namespace

std::optional<LumbraResult> VST3Manager::runHelperScan(const Options& options) {
    return runHelperScan(options, options.folders);
}

std::optional<LumbraResult> VST3Manager::runHelperScan(const Options& options, const QStringList& paths) {
    const QFileInfo scanner(options.scannerPath);
    if (!scanner.isFile() || !scanner.isExecutable()) return std::nullopt;

    LumbraResult result;
    QStringList arguments = paths;
    QSet<QString> reached;
    std::optional<QStringList> bundles;  // listed at the first failure
    for (bool first = true;; first = false) {
        auto run = runScannerOnce(options, scanner.absoluteFilePath(), arguments);
        if (!run) {
            if (first) return std::nullopt;
            break;  // the scanner started before: the list stays incomplete
        }
        for (const QString& bundle : run->state.begun) reached.insert(bundle);
        if (run->state.complete || run->state.begun.isEmpty()) {
            // Finished, or ended before naming a bundle, so there is nothing to blame and skip.
            result.effects += run->state.effects;
            result.complete = run->state.complete;
            break;
        }
        const QString culprit = run->state.begun.last();
        for (const VST3Effect& effect : run->state.effects)
            if (effect.bundlePath != culprit) result.effects << effect;
        result.failed << VST3FailedBundle{culprit, run->failure};
        diag::warning(QStringLiteral("VST3 bundle %1 %2; scanning the bundles after it").arg(culprit, run->failure).toStdString());

        if (!bundles) bundles = listBundles(paths);
        QStringList rest;
        for (const QString& bundle : *bundles)
            if (!reached.contains(bundle)) rest << bundle;
        // Every later run is given fewer bundles than the one before; anything else would not end.
        if (!first && rest.size() >= arguments.size()) break;
        if (rest.isEmpty()) {
            result.complete = true;
            break;
        }
        arguments = rest;
    }
    return result;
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
