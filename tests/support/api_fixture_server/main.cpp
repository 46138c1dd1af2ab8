// A local API server on a generated library, for trying the interface with curl: eight short
// WAVs (ids 1 to 8) in one root folder, one tag, no sound model. Serves [::1]:P until it gets
// SIGINT or SIGTERM.
//
//   api_fixture_server [--port P] [--assets N]
#include "DataModels/Folder.h"
#include "Extensions/Bookmark.h"
#include "Features/Tags/TagAPIStore.h"
#include "Features/Tags/TagManager.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Search/LocalAPIServer.h"
#include "Services/Search/SearchEngine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <sndfile.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace vessa;

namespace {

// Stands in for the sound model and answers each request with the "not installed" error, so the
// search engine and the tag manager can be built without one.
class NoModel : public TextEmbedder {
public:
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
        return std::unexpected(VessaError::modelNotInstalled());
    }
};

bool writeTone(const QString& path, double hz, double seconds) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) return false;
    // A quarter of a second at 16000 Hz gives 4000 mono samples.
    std::vector<float> samples(size_t(seconds * info.samplerate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.4f * float(std::sin(2 * std::numbers::pi * hz * double(i) / info.samplerate));
    const bool ok = sf_writef_float(file, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    // The close comes first in the condition so that the file is closed even after a short write.
    // Either failure makes the result false.
    return sf_close(file) == 0 && ok;
}

// Carries a signal into the event loop: the handler writes to [1] and a notifier watches [0].
int signalPipe[2] = {-1, -1};
// A signal handler may call very little, and Qt is not part of it, so this only writes one byte.
// The result is discarded because nothing could be done about a failure here.
void onSignal(int) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("fixture"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"port", "The port on [::1] (0: an ephemeral one).", "P", "0"});
    parser.addOption({"assets", "How many WAV files the library holds.", "N", "8"});
    parser.process(app);
    const int port = parser.value("port").toInt();
    // Zero, a negative number or text that is no number all end up as one asset.
    const int assets = std::max(1, parser.value("assets").toInt());

    // Declared before the database and the server, so it is destroyed after them and the folder
    // outlives their use of it.
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString root = dir.filePath("Library");
    QDir().mkpath(root);
    // Names are padded to five digits, so they sort in numeric order: tone_00001.wav at 110 Hz up
    // to tone_00008.wav at 880 Hz by default.
    for (int i = 1; i <= assets; ++i)
        if (!writeTone(QDir(root).filePath(QString("tone_%1.wav").arg(i, 5, 10, QChar('0'))), 110.0 * i, 0.25)) return 1;

    auto database = DatabaseManager::open(dir.filePath("db.sqlite"));
    if (!database) {
        std::fprintf(stderr, "❌ %s\n", database.error().description().c_str());
        return 1;
    }
    DatabaseManager& db = **database;
    const auto pool = [&db]() -> ConnectionPool& { return db.dbPool(); };
    LibraryManagerSeams seams;
    seams.isSupportedAudioExtension = [](const QString& extension) { return extension == u"wav"; };
    LibraryManager library(pool, std::move(seams));
    // The scan below needs a folder row to attach its files to, so the root is inserted first and
    // its new id handed out of the write.
    const auto rootId = db.dbPool().write([&](Connection& c) {
        Folder folder;
        folder.name = "Library";
        folder.type = FolderType::local;
        folder.bookmarkData = makeBookmark(root);
        FolderTable::insert(c, folder);
        return *folder.id;
    });
    if (!rootId) return 1;
    // The scan runs on a pool thread while this one keeps pumping events, so work queued to the
    // main thread can still run. The lambda borrows local variables, so main must not return
    // before it has finished.
    auto scan = QtConcurrent::run([&] { return library.scanFolderAndIndex(*rootId, root); });
    while (!scan.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!scan.result()) {
        std::fprintf(stderr, "❌ %s\n", scan.result().error().description().c_str());
        return 1;
    }

    UCSManager catalogue(UCSManager::defaultLocations(), [](const QString&, const QString&) {});
    NoModel model;
    SearchEngine engine(db, catalogue, model, [] { return std::optional<double>(); });
    TagManagerDependencies deps;
    deps.pool = pool;
    deps.library = &library;
    deps.embedder = [&model]() -> TextEmbedder& { return model; };
    deps.isModelInstalled = [] { return false; };
    TagManager tags(std::move(deps));
    const auto tagStore = makeAPITagStore(tags);

    // These are plain pointers to locals of main. The server is declared after all of them and is
    // therefore destroyed first.
    LocalAPIServer::Services services;
    services.pool = pool;
    services.search = &engine;
    services.library = &library;
    services.catalogue = &catalogue;
    services.tags = tagStore.get();
    services.supportedExtensions = [] { return QSet<QString>{"wav"}; };
    services.alert = [](const QString& title, const QString& message) {
        std::fprintf(stderr, "❌ %s: %s\n", title.toUtf8().constData(), message.toUtf8().constData());
        // exit() acts only on a running event loop. A failure during start is caught by the state
        // check below instead.
        QCoreApplication::exit(1);
    };
    services.version = QCoreApplication::applicationVersion();
    LocalAPIServer server(std::move(services));
    server.start(port).waitForFinished();
    if (server.state() != LocalAPIServer::State::running) return 1;
    // Prints the port actually bound, since the default request of 0 lets the system choose one.
    std::printf("Serving %d assets on http://[::1]:%d/ (library in %s)\n", assets, server.boundPort(),
                QFile::encodeName(root).constData());
    // Output to a pipe is buffered in blocks, so without the flush a script waiting for this line
    // would not see it while the server runs.
    std::fflush(stdout);

    // The pair has to exist before the handlers are installed, or an early signal would write to
    // descriptor -1. A byte written before exec() waits in the socket and ends the loop as soon as
    // it runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    const int status = app.exec();
    // Waits for the server to stop while the objects it uses still exist. The status is 0 after a
    // signal and 1 after an alert.
    server.stop().waitForFinished();
    return status;
}
