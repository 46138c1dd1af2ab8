// The local API under 32 keep-alive clients on loopback, each case against a baseline measured
// in the same run, every phase bounded in time (VESSA_BENCH_SECONDS, default 10):
//   GET /           vs a plain HTTP server answering the same bytes: ≥ 0.8× its requests/s, p99 ≤ 2×
//   GET /asset      on 1,000 assets with tags and metadata, vs a plain HTTP server answering the
//                   same bytes for the same ids: ≥ 0.6× its requests/s, p99 ≤ 2×
//   POST /search {} on 10,000 assets vs fetchSearchResults from 32 threads directly: p99 ≤ 1.5×
// It prints requests/s, p50 and p99 of each side and the ratios.
#include "DataModels/AudioAsset.h"
#include "DataModels/Folder.h"
#include "Extensions/Bookmark.h"
#include "Services/Database/ConnectionPool.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Glap/TextEmbedder.h"
#include "Services/Library/LibraryManager.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Search/APIFormats.h"
#include "Services/Search/LocalAPIServer.h"
#include "Services/Search/SearchEngine.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <unordered_map>
#include <vector>

using namespace vessa;
using Clock = std::chrono::steady_clock;

namespace {

// Fills a temporary library with generated assets, serves it through the API server and replays
// that server's captured replies from a plain httplib server. The order in main matters: database,
// services, API server, captured bodies, then the baseline, whose handlers read those bodies
// without a lock. Both sides run in this process and go through the same load loop, hammer, which
// has every thread ask a factory for a caller of its own. Each case runs its baseline phase first
// and prints the ratios of the two Stats.
constexpr int kClients = 32;
constexpr int kAssets = 10'000;
// The assets GET /asset reads in turn: a run in the middle of the library, each with the fields a
// tagged, catalogued file has, so the record is the size a real one is.
constexpr int kReadFrom = 5'000;
// Gives the range 5,000 to 5,999. It must end within kAssets, or fewer ids than this are collected
// and the printed count no longer holds.
constexpr int kReadAssets = 1'000;

class NoModel : public TextEmbedder {
public:
    // Answers with an error whatever the input, so no model has to be loaded and none adds to the
    // search figures.
    Result<Embeddings> computeTextEmbeds(const std::vector<std::string>&, bool, std::optional<AudioIntent>) override {
        return std::unexpected(VessaError::modelNotInstalled());
    }
};

// Stays all zeros apart from failures when no call finished in the phase.
struct Stats {
    double perSecond = 0;
    double p50 = 0; // milliseconds
    double p99 = 0;
    long failures = 0;
    // The servers run in this process too, so their work is in this figure beside that of the
    // clients.
    double cpuPerRequest = 0; // microseconds of this process's CPU (clients included)
};

// User plus system time over all threads of the process, including those that have ended. 2 s and
// 500,000 µs give 2.5.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs `call` from 32 threads for the given time; each call's latency is kept.
Stats hammer(std::chrono::seconds duration, const std::function<std::function<bool()>()>& makeCaller) {
    // One list per thread, so samples are appended without a lock. The outer vector must not be
    // resized while the threads run.
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<long> failures{0};
    // Set before the threads start, so the time to create them and their clients comes out of the
    // phase.
    const auto end = Clock::now() + duration;
    const double cpuBefore = processCpuSeconds();
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t)
        threads.emplace_back([&, t] {
            // The factory is called on the worker threads, possibly by several at once, so
            // anything its copies share has to be atomic or read-only.
            auto call = makeCaller();
            // The deadline is checked only between calls. A call begun just before it runs to its
            // end and is still counted.
            while (Clock::now() < end) {
                const auto start = Clock::now();
                if (!call()) ++failures;
                // Failed calls leave a latency as well, so a high failure count also distorts the
                // percentiles and requests/s.
                latencies[size_t(t)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    for (auto& thread : threads) thread.join();
    // Taken before the merge and sort below, which would otherwise be charged to the requests.
    const double cpu = processCpuSeconds() - cpuBefore;
    std::vector<double> all;
    for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    Stats stats;
    stats.failures = failures;
    // Without samples the median index would read past an empty list and the division below would
    // be by zero.
    if (all.empty()) return stats;
    // Divides by the planned duration, so the overrun of the last calls is not taken into account.
    stats.perSecond = double(all.size()) / double(duration.count());
    stats.p50 = all[all.size() / 2];
    // 250 samples give index 247 (247.5 cut off) of the sorted list. The min keeps the index
    // inside the list.
    stats.p99 = all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
    // CPU seconds become microseconds per call: 5 s over 100,000 calls is 50 µs.
    stats.cpuPerRequest = cpu * 1e6 / double(all.size());
    return stats;
}

// The machine is shared: every figure is read beside the load it ran under.
std::string loadAverage() {
    // Exists on Linux. Elsewhere the open fails and the report says "unknown".
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly)) return "unknown";
    return file.readLine().trimmed().toStdString();
}

void print(const char* name, const Stats& s) {
    std::printf("  %-34s %9.0f req/s   p50 %7.3f ms   p99 %7.3f ms   CPU %5.0f µs/req   failures %ld\n", name, s.perSecond, s.p50,
                s.p99, s.cpuPerRequest, s.failures);
}

// Returns a factory, not a caller: hammer runs it once in each thread, so no two threads share a
// connection. Port, path and body are captured by copy and outlive the arguments.
std::function<std::function<bool()>()> httpCaller(int port, bool post, std::string path, std::string body) {
    return [=] {
        // Held by shared_ptr because std::function needs a copyable callable and httplib::Client
        // cannot be copied.
        auto client = std::make_shared<httplib::Client>("::1", port);
        client->set_keep_alive(true);
        // Sends small requests at once. With Nagle's algorithm they could wait for an
        // acknowledgement, and that wait would show up as latency.
        client->set_tcp_nodelay(true);
        // A reply that stalls ends as a failure after 30 s, which limits how far a phase can
        // overrun.
        client->set_read_timeout(30, 0);
        // An IPv6 address needs brackets in a Host header, or its colons would run into the one
        // before the port.
        const httplib::Headers headers{{"Host", "[::1]:" + std::to_string(port)}};
        return std::function<bool()>([client, headers, post, path, body] {
            auto result = post ? client->Post(path.c_str(), headers, body, "application/json") : client->Get(path.c_str(), headers);
            // The result is empty when the connection fails, so it is tested before the status is
            // read.
            return result && result->status == 200;
        });
    };
}

// GET /asset?id=… over the given ids in turn, each client starting at a place of its own.
std::function<std::function<bool()>()> assetCaller(int port, const std::vector<int64_t>& ids) {
    // Shared by the callers of one factory. Each assetCaller call makes a new counter, so both
    // sides of the comparison begin at the same places.
    auto next = std::make_shared<std::atomic<size_t>>(0);
    return [=] {
        auto client = std::make_shared<httplib::Client>("::1", port);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        client->set_read_timeout(30, 0);
        const httplib::Headers headers{{"Host", "[::1]:" + std::to_string(port)}};
        // With 1,000 ids the step is 1000 / 32 + 1 = 32, so clients start at 0, 32, 64 and so on
        // up to 992.
        auto position = std::make_shared<size_t>(next->fetch_add(ids.size() / kClients + 1));
        // Here ids is the copy held by the enclosing factory, so a caller must not outlive it.
        // hammer keeps the factory until its threads have joined.
        return std::function<bool()>([client, headers, position, &ids] {
            // The modulo wraps round: the client that starts at 992 reads up to 999 and goes on at
            // 0. The list must not be empty.
            const std::string path = "/asset?id=" + std::to_string(ids[(*position)++ % ids.size()]);
            auto result = client->Get(path.c_str(), headers);
            return result && result->status == 200;
        });
    };
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An unset or unreadable variable gives 0 and so the default of 10. A negative one is raised
    // to 1.
    const int seconds = std::max(1, qEnvironmentVariableIntValue("VESSA_BENCH_SECONDS") ?: 10);
    const std::chrono::seconds phase(seconds);

    // Declared before the database, so it is destroyed after it and the directory is not removed
    // under an open handle.
    QTemporaryDir dir;
    const QString root = dir.filePath("Library");
    QDir().mkpath(root);
    auto database = DatabaseManager::open(dir.filePath("db.sqlite"));
    if (!database) return 1;
    DatabaseManager& db = **database;
    const auto pool = [&db]() -> ConnectionPool& { return db.dbPool(); };
    std::vector<int64_t> readIds;
    const bool filled = db.dbPool()
                            .write([&](Connection& c) {
                                Folder folder;
                                folder.name = "Library";
                                folder.type = FolderType::local;
                                folder.bookmarkData = makeBookmark(root);
                                // The insert has to set folder.id, which the links below
                                // dereference.
                                FolderTable::insert(c, folder);
                                for (int i = 0; i < kAssets; ++i) {
                                    AudioAsset a;
                                    // Padded to five digits: 42 becomes sound_00042.wav.
                                    a.fileName = QString("sound_%1.wav").arg(i, 5, 10, QChar('0'));
                                    a.fileHash = QString("hash%1").arg(i);
                                    a.format = i % 3 ? "WAV" : "FLAC";
                                    a.duration = 0.5 + (i % 40);
                                    a.sampleRate = i % 2 ? 48000 : 44100;
                                    a.channels = 1 + i % 2;
                                    a.bitrate = 1536000;
                                    a.fileSize = 100000 + i;
                                    a.dateAdded = QDateTime::currentDateTimeUtc();
                                    a.isVectorized = true;
                                    const bool read = i >= kReadFrom && i < kReadFrom + kReadAssets;
                                    if (read) {
                                        a.bitDepth = 24;
                                        a.title = QString("Door Slam %1").arg(i);
                                        a.artist = "Field Recordist";
                                        a.comment = "Recorded 2024/05/01 in the old mill, hallway door";
                                        a.additionalMetadata = QByteArray(R"({"TXXX:Mic":"MKH 416","TXXX:Location":"Mill"})");
                                        a.additionalMetadataText = "MKH 416 Mill";
                                        a.ucsCatID = "DOORWood";
                                        a.ucsFxName = "Slam";
                                        a.ucsCreatorID = "JD";
                                        a.ucsSourceID = "MILL";
                                    }
                                    AssetTable::insert(c, a);
                                    c.run("INSERT INTO folderAsset (folderId, audioAssetId) VALUES (?, ?)", *folder.id, *a.id);
                                    QStringList tags;
                                    if (read)
                                        for (const char* title : {"Doors", "Wood", "Interior"}) {
                                            // The first asset in the range creates the three tags
                                            // and the other 999 find them here, so each title has
                                            // one row.
                                            auto tag = c.scalarInt("SELECT id FROM audioTag WHERE title = ?", QString(title));
                                            if (!tag) {
                                                c.run("INSERT INTO audioTag (title, color) VALUES (?, '#3366ff')", QString(title));
                                                // Must be read before the next insert, which would
                                                // replace it with the id of the link row.
                                                tag = c.lastInsertRowId();
                                            }
                                            c.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", *a.id, *tag);
                                            tags << QString(title);
                                        }
                                    if (read) readIds.push_back(*a.id);
                                    // Runs last because it needs the asset's id and the complete
                                    // list of tag titles.
                                    LibraryManager::syncFTS(a, tags, c);
                                }
                            })
                            .has_value();
    if (!filled) return 1;

    LibraryManager library(pool, {});
    UCSManager catalogue(UCSManager::defaultLocations(), [](const QString&, const QString&) {});
    NoModel model;
    SearchEngine engine(db, catalogue, model, [] { return std::optional<double>(); });
    LocalAPIServer::Services services;
    services.pool = pool;
    services.search = &engine;
    services.library = &library;
    services.catalogue = &catalogue;
    services.supportedExtensions = [] { return QSet<QString>{"wav"}; };
    // Services carries plain pointers to the engine, library and catalogue. They are declared
    // earlier, so they are destroyed after the server.
    LocalAPIServer server(std::move(services));
    // Port 0 lets the system choose a free one. The wait is needed because boundPort is read next,
    // and 0 there ends the run.
    server.start(0).waitForFinished();
    const int port = server.boundPort();
    if (!port) return 1;

    // The plain server answers the index's bytes, on the same thread count and keep-alive settings.
    std::string indexBody;
    {
        httplib::Client client("::1", port);
        auto reply = client.Get("/", {{"Host", "[::1]:" + std::to_string(port)}});
        if (!reply) return 1;
        indexBody = reply->body;
    }
    // And the records of GET /asset, as our server writes them.
    std::unordered_map<std::string, std::string> assetBodies;
    {
        httplib::Client client("::1", port);
        for (const int64_t id : readIds) {
            auto reply = client.Get(("/asset?id=" + std::to_string(id)).c_str(), {{"Host", "[::1]:" + std::to_string(port)}});
            if (!reply || reply->status != 200) return 1;
            // Keyed by the id as text, the form in which the query parameter arrives, so the plain
            // server's handler has nothing to parse.
            assetBodies[std::to_string(id)] = reply->body;
        }
    }
    httplib::Server plain;
    // httplib keeps a worker on a connection while it stays alive. With fewer than 32 workers,
    // some clients would wait for others to disconnect.
    plain.new_task_queue = [] { return new httplib::ThreadPool(kClients); };
    // After 1,000 requests the server closes the connection and the client has to open a new one,
    // a cost that is part of the figures.
    plain.set_keep_alive_max_count(1000);
    plain.set_keep_alive_timeout(1);
    plain.set_tcp_nodelay(true);
    plain.Get("/", [&](const httplib::Request&, httplib::Response& response) { response.set_content(indexBody, "application/json"); });
    // Many workers run this at once. It takes no lock because the map is complete before the
    // server listens and is only searched from then on.
    plain.Get("/asset", [&](const httplib::Request& request, httplib::Response& response) {
        const auto found = assetBodies.find(request.get_param_value("id"));
        if (found == assetBodies.end()) response.status = 404;
        else response.set_content(found->second, "application/json");
    });
    // Binding on this thread makes the port known before the listener starts. The listener needs
    // its own thread because listen_after_bind blocks until stop.
    const int plainPort = plain.bind_to_any_port("::1");
    std::thread plainThread([&] { plain.listen_after_bind(); });
    // stop() before the listener runs is lost and the join below waits for good (a run with no
    // case to time gets there at once).
    while (!plain.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::printf("local_api: %d keep-alive clients, %d s per phase, load average %s\n", kClients, seconds, loadAverage().c_str());
    // Arguments name the cases to run ("index", "asset", "search"); none runs them all.
    const QStringList only = app.arguments().mid(1);
    // Names must match exactly. An unknown one selects nothing, and the run goes straight to the
    // shutdown.
    const auto runs = [&](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

    if (runs("index")) {
        std::printf("GET /\n");
        const Stats plainIndex = hammer(phase, httpCaller(plainPort, false, "/", {}));
        print("plain server, same bytes", plainIndex);
        const Stats ourIndex = hammer(phase, httpCaller(port, false, "/", {}));
        print("LocalAPIServer", ourIndex);
        // Here a higher ratio of requests/s is better and a lower one of p99: 24,000 against
        // 30,000 requests/s prints 0.80×.
        std::printf("  ratio requests/s %.2f× (target ≥ 0.8×), p99 %.2f× (target ≤ 2×)\n", ourIndex.perSecond / plainIndex.perSecond,
                    ourIndex.p99 / plainIndex.p99);
    }

    if (runs("asset")) {
        std::printf("GET /asset over %d assets with tags\n", kReadAssets);
        const Stats plainAsset = hammer(phase, assetCaller(plainPort, readIds));
        print("plain server, same bytes", plainAsset);
        const Stats ourAsset = hammer(phase, assetCaller(port, readIds));
        print("LocalAPIServer", ourAsset);
        std::printf("  ratio requests/s %.2f× (target ≥ 0.6×), p99 %.2f× (target ≤ 2×)\n", ourAsset.perSecond / plainAsset.perSecond,
                    ourAsset.p99 / plainAsset.p99);
    }

    if (runs("search")) {
        std::printf("POST /search {} on %d assets\n", kAssets);
        // Made from the same "{}" that the HTTP phase posts. It is decoded once, outside the loop,
        // so the direct side's figures hold only the search.
        const SearchCriteria criteria = APISearchRequest::decode("{}")->toInternalCriteria(catalogue);
        const Stats direct = hammer(phase, [&] {
            // The captured references stay valid because criteria and engine live in main until
            // hammer has joined its threads. All 32 threads share the one engine.
            return std::function<bool()>([&] { return engine.fetchSearchResults(criteria, 0, 50).has_value(); });
        });
        print("fetchSearchResults, 32 threads", direct);
        const Stats ourSearch = hammer(phase, httpCaller(port, true, "/search", "{}"));
        print("LocalAPIServer", ourSearch);
        std::printf("  ratio requests/s %.2f×, p99 %.2f× (target ≤ 1.5×)\n", ourSearch.perSecond / direct.perSecond,
                    ourSearch.p99 / direct.p99);
    }

    std::printf("load average at the end %s\n", loadAverage().c_str());
    // Makes listen_after_bind return, without which the join would not end.
    plain.stop();
    plainThread.join();
    server.stop().waitForFinished();
    // The targets do not affect the exit code: a missed ratio shows only in the printed lines.
    return 0;
}
